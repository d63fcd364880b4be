// The log browse.
#pragma once

void BrowseLOG();
