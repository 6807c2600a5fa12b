// The tagging settings as the tag code takes them: the write choices, the
// rules per extension and the options of tags guessed from file names.
#pragma once

#include <vector>

#include "settings/settings.h"
#include "tags/filename_tags.h"
#include "tags/tagext.h"

namespace tunbrix {

TTagWriteChoices TagWriteChoicesFromSettings(const TTaggingSettings &tagging);
// The rules in the order of the settings list (sorted by their extensions).
std::vector<TTagExt> TagRulesFromSettings(const std::vector<TTagRuleSetting> &stored);
// The guess options of [Filenames.Tags], the word replacer, the additional
// items and the current pattern.
TFileNameTagOptions FileNameTagOptionsFromSettings(const TSettings &settings);

} // namespace tunbrix
