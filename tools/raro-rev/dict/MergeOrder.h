// The order of a three-way merge of two versions of one file: which item of the base, of ours
// and of theirs each item of the result is, and where the items one side added stand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kNotInVersion = static_cast<size_t>(-1);

// One item of the merge: its place in each version, kNotInVersion where that version lacks it.
struct MergeItem {
  size_t base = kNotInVersion, ours = kNotInVersion, theirs = kNotInVersion;
};

// The items of three versions, each version given as the identities of its items in their order
// (distinct within one version), in the order of the result: ours' items in ours' order, each
// item only theirs has right behind the item theirs has in front of it (at the start when
// there is none), so that a run theirs added stays together in theirs' order; then the items
// only the base has, which neither side kept.
std::vector<MergeItem> MergeOrder(const std::vector<std::string>& base,
                                  const std::vector<std::string>& ours,
                                  const std::vector<std::string>& theirs);

// The identities of `keys` in their order: each key with how many times it stood before
// ("Start", then "Start" again, are told apart), so that the second entry of a key meets the
// second in the other versions.
std::vector<std::string> NumberedIdentities(const std::vector<std::string>& keys);
