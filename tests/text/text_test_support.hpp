#pragma once
// A fresh temporary folder per test, removed afterwards, and file reading.

#include "support/files.hpp"
#include "support/temp_dir.hpp"
