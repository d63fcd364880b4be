// Must not build: the storage has no widgets.
#include <QWidget>
