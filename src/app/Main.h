// The frame procedure.
#pragma once

void Main();
