// The buyer form.
#pragma once

void UpdateBUYER();
