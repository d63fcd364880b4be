// The log form.
#pragma once

void UpdateLOG();
