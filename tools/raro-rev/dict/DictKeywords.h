// The keywords of the text dictionary format (the library's TextKeyword) as the tool names them,
// and whether a text would form one once written into a block. What a load makes of a file's
// keywords is the loader's to tell (dict/TextLoadObserver.h).
#pragma once

#include <cstddef>
#include <string>

#include "dict/TextLoadObserver.h"

using DictKeyword = TextKeyword;

// The keyword for people: its bytes without CR and LF ("durmo_res_ENG_Start").
std::string KeywordName(DictKeyword keyword);

// The trailer a save writes behind the blocks, which nothing searches for.
extern const char kDictTrailerName[];

// The first keyword that `text` would form once written as a section text, between the start
// keyword's CR LF and the CR LF in front of the end keyword. True with *keyword and *offset (from
// the start of `text`; 0 when the keyword begins in the CR LF in front); false when it is free of
// keywords and so survives a save and a load unchanged.
bool FindKeywordInText(const std::string& text, DictKeyword* keyword, size_t* offset);
