// The configuration's object storage against nlohmann's ordered_json as the
// reference: the same operations must give the same content in the same
// order, on both sides of the size from which the index is used.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/config/app_config.h"

using tramelo::core::AppConfig;
using Reference = nlohmann::ordered_json;

TEST(IndexedOrderedMap, BehavesLikeTheOrderedObject) {
  std::mt19937 rng(7);
  AppConfig ours = AppConfig::object();
  Reference ref = Reference::object();
  // A pool of keys around the index threshold, so objects keep crossing it.
  auto key = [&] { return "k" + std::to_string(rng() % 40); };
  for (int step = 0; step < 5000; ++step) {
    const std::string k = key();
    switch (rng() % 7) {
      case 0:
      case 1:
        ours[k] = step;
        ref[k] = step;
        break;
      case 2:
        EXPECT_EQ(ours.erase(k), ref.erase(k));
        break;
      case 3:
        EXPECT_EQ(ours.contains(k), ref.contains(k));
        EXPECT_EQ(ours.count(k), ref.count(k));
        break;
      case 4: {
        auto a = ours.find(k);
        auto b = ref.find(k);
        ASSERT_EQ(a == ours.end(), b == ref.end());
        if (a != ours.end()) {
          EXPECT_EQ(a.key(), b.key());
          EXPECT_EQ(*a, Reference(*b));
          if (rng() % 2) {
            ours.erase(a);
            ref.erase(b);
          }
        }
        break;
      }
      case 5:
        ours.emplace(k, -step);
        ref.emplace(k, -step);
        break;
      case 6:
        if (rng() % 50 == 0) {
          ours.clear();
          ref.clear();
        } else {
          EXPECT_EQ(ours.value(k, -1), ref.value(k, -1));
        }
        break;
    }
    ASSERT_EQ(ours.dump(), ref.dump()) << "step " << step;
  }
  // Copies, parses and comparisons keep the index consistent.
  const AppConfig copy = ours;
  const AppConfig parsed = AppConfig::parse(ref.dump());
  EXPECT_EQ(copy, ours);
  EXPECT_EQ(parsed, ours);
  for (auto it = ref.begin(); it != ref.end(); ++it) {
    EXPECT_EQ(copy.at(it.key()), Reference(it.value()));
    EXPECT_EQ(parsed.at(it.key()), Reference(it.value()));
  }
}

// A file that repeats a key keeps its first place and its last value, as the
// ordered object does.
TEST(IndexedOrderedMap, DuplicateKeysInAFile) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  text += "\"k3\": \"again\"}";
  EXPECT_EQ(AppConfig::parse(text).dump(), Reference::parse(text).dump());
}
