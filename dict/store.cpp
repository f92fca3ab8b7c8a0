#include "dict/VPHStringDict.h"
