// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers learn of the windows, through Qt's accessibility: the roles that the toolkit
// cannot guess (a window of its own is a dialog), a focus that only the control holding it reports,
// and the names of controls that show no text of their own.
#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace runtime {

// Installs the program's accessible interfaces; once, before the first window opens.
void installAccessibility();

// The role screen readers are told for a plain widget (a window's root, a container).
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// The name for a shown value read with its caption: "Total Records: 5". A caption's own colon is
// not doubled, and a value without caption is read alone.
QString captioned(const QString& caption, const QString& value);

} // namespace runtime
