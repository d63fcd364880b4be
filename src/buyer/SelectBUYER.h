// The buyer picker.
#pragma once

void SelectBUYER();
