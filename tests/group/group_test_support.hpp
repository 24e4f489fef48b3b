#pragma once
// Temporary folders and small file helpers for the group tests.

#include "support/files.hpp"
#include "support/temp_dir.hpp"
