// The buyer browse.
#pragma once

void BrowseBUYER();
