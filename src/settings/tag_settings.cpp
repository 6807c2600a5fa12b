/*
 * Turns the stored tagging settings into the records the tag code takes: the write choices, the
 * rules per extension and the options for tags guessed from file names. Each function copies only
 * from the record it is given and keeps no state, so each call reflects the settings at that
 * moment.
 */
#include "settings/tag_settings.h"

namespace tunbrix {

TTagWriteChoices TagWriteChoicesFromSettings(const TTaggingSettings &tagging) {
  return {tagging.OtherTagFormat, tagging.DiffTagVersion, TNameCase(tagging.FixTagNames),
          TNameSort(tagging.SortTagNames)};
}

std::vector<TTagExt> TagRulesFromSettings(const std::vector<TTagRuleSetting> &stored) {
  std::vector<TTagExt> rules;
  for (const auto &rule : stored)
    rules.push_back(RuleFromStored(rule.Ext, rule.Tags));
  // Sorting comes after every rule is built, so the result's order does not depend on the stored
  // order.
  SortTagExts(rules);
  return rules;
}

TFileNameTagOptions FileNameTagOptionsFromSettings(const TSettings &settings) {
  const TFilenameTagSettings &f = settings.FilenamesTags;
  TFileNameTagOptions options;
  options.UnderscoreToSpace = f.UnderscoreToSpace;
  options.Lowercase = f.Lowercase;
  options.Capitalize = f.Capitalize;
  options.KeepLowercaseEnable = f.KeepLowercaseEnable;
  options.KeepLowercase = f.KeepLowercase;
  options.WordReplaceEnable = f.WordReplaceEnable;
  options.IgnoreCase = f.IgnoreCase;
  for (const auto &pair : settings.WordReplace)
    options.WordReplace.emplace_back(pair.Old, pair.New);
  options.Pattern = settings.TaggingFormatCurrent;
  for (const auto &item : settings.TaggingItems)
    options.AdditionalItems.push_back({item.Name, item.Value, item.Removed});
  return options;
}

} // namespace tunbrix
