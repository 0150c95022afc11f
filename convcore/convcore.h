// The converter framework: everything a converter plug-in is built on.
#pragma once

#include "candidate.h"
#include "entry.h"
#include "records.h"
#include "list_edit.h"
#include "param_bytes.h"
#include "variation.h"
#include "zorp_plugin.h"
