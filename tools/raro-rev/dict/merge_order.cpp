/*
 * Lines up three versions of an identity list into one sequence of items, each holding its place
 * in every version or kNotInVersion. Ours sets the order, what only theirs has follows the item it
 * stood behind there, and what both dropped comes last. Identities must be unique within a list,
 * which NumberedIdentities provides for lists with repeated keys.
 */
#include "raro-rev/dict/MergeOrder.h"

#include <unordered_map>

namespace {

std::unordered_map<std::string, size_t> PlacesOf(const std::vector<std::string>& ids) {
  std::unordered_map<std::string, size_t> places;
  places.reserve(ids.size());
  // emplace keeps the first place of a repeated identity, so a later duplicate could not be found.
  for (size_t i = 0; i < ids.size(); ++i) places.emplace(ids[i], i);
  return places;
}

size_t PlaceIn(const std::unordered_map<std::string, size_t>& places, const std::string& id) {
  auto it = places.find(id);
  return it == places.end() ? kNotInVersion : it->second;
}

}  // namespace

std::vector<MergeItem> MergeOrder(const std::vector<std::string>& base,
                                  const std::vector<std::string>& ours,
                                  const std::vector<std::string>& theirs) {
  const auto in_base = PlacesOf(base), in_ours = PlacesOf(ours), in_theirs = PlacesOf(theirs);
  // behind[0]: what theirs added at the start; behind[k + 1]: behind ours' item k.
  std::vector<std::vector<size_t>> behind(ours.size() + 1);
  // The slot moves with each item shared with ours. For ours A B and theirs A X B Y, X lands in
  // behind[1] and Y in behind[2], giving A X B Y.
  size_t anchor = 0;
  for (size_t t = 0; t < theirs.size(); ++t) {
    const size_t o = PlaceIn(in_ours, theirs[t]);
    if (o != kNotInVersion) {
      anchor = o + 1;
    } else {
      behind[anchor].push_back(t);
    }
  }
  std::vector<MergeItem> items;
  items.reserve(ours.size() + theirs.size());
  auto add_theirs = [&](size_t slot) {
    for (size_t t : behind[slot]) items.push_back({PlaceIn(in_base, theirs[t]), kNotInVersion, t});
  };
  add_theirs(0);
  for (size_t o = 0; o < ours.size(); ++o) {
    items.push_back({PlaceIn(in_base, ours[o]), o, PlaceIn(in_theirs, ours[o])});
    add_theirs(o + 1);
  }
  for (size_t b = 0; b < base.size(); ++b) {
    if (in_ours.count(base[b]) == 0 && in_theirs.count(base[b]) == 0) {
      items.push_back({b, kNotInVersion, kNotInVersion});
    }
  }
  return items;
}

std::vector<std::string> NumberedIdentities(const std::vector<std::string>& keys) {
  std::unordered_map<std::string, size_t> seen;
  std::vector<std::string> ids;
  ids.reserve(keys.size());
  for (const std::string& key : keys) {
    // The count before this occurrence: keys a, b, a give 0, 0, 1, so a first occurrence keeps its
    // plain key.
    const size_t n = seen[key]++;
    // A NUL cannot stand in a key, so the number never makes one key look like another.
    ids.push_back(n == 0 ? key : key + '\0' + std::to_string(n));
  }
  return ids;
}
