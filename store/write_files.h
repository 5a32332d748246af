#pragma once
// The settings store as its callers include it: the access cycle of the settings file
// "data\res.cfg", the window-size entries, the result records and field splitting.
#include "store/access_cycle.h"
#include "store/extract_field.h"
#include "store/form_size.h"
#include "store/result_records.h"
