#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "library/system/sysutil.h"

namespace {

// A record sorted on its key; the tag tells records with equal keys apart.
struct Item {
  int32_t key;
  int32_t tag;
};

int CompareKeys(const void* a, const void* b) {
  const int32_t x = static_cast<const Item*>(a)->key;
  const int32_t y = static_cast<const Item*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<Item> Items(std::initializer_list<int32_t> keys) {
  std::vector<Item> items;
  for (int32_t k : keys) items.push_back({k, static_cast<int32_t>(items.size())});
  return items;
}

std::vector<int32_t> Keys(const std::vector<Item>& items) {
  std::vector<int32_t> keys;
  for (const Item& i : items) keys.push_back(i.key);
  return keys;
}

TEST(SysutilSort, SortedAndReversedArrays) {
  const struct {
    std::vector<Item> input;
    std::vector<int32_t> expected;
  } cases[] = {
      {Items({1, 2, 3, 4, 5, 6, 7}), {1, 2, 3, 4, 5, 6, 7}},
      {Items({7, 6, 5, 4, 3, 2, 1}), {1, 2, 3, 4, 5, 6, 7}},
      {Items({2, 1}), {1, 2}},
      {Items({3, 1, 2, 3, 1}), {1, 1, 2, 3, 3}},
      {Items({-5, 40, 0, -5, 12, 7, 7, -100}), {-100, -5, -5, 0, 7, 7, 12, 40}},
  };
  for (auto c : cases) {
    const std::vector<Item> before = c.input;
    SortArray(c.input.data(), c.input.size(), sizeof(Item), CompareKeys);
    EXPECT_EQ(Keys(c.input), c.expected);
    // Every record is still there, whole.
    for (const Item& orig : before)
      EXPECT_EQ(
          std::count_if(c.input.begin(), c.input.end(),
                        [&](const Item& i) { return i.tag == orig.tag && i.key == orig.key; }),
          1);
  }
}

TEST(SysutilSort, AlreadySortedDistinctKeysKeepTheirOrder) {
  std::vector<Item> items;
  for (int i = 0; i < 200; ++i) items.push_back({i * 3, i});
  SortArray(items.data(), items.size(), sizeof(Item), CompareKeys);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(items[i].tag, i);
}

TEST(SysutilSort, AllEqualElementsStayAsTheyWere) {
  std::vector<Item> items(50, Item{9, 9});
  SortArray(items.data(), items.size(), sizeof(Item), CompareKeys);
  for (const Item& i : items) EXPECT_EQ(i.key, 9);
}

TEST(SysutilSort, CountZeroAndOneTouchNothing) {
  Item one{5, 1};
  SortArray(&one, 1, sizeof one, CompareKeys);
  EXPECT_EQ(one.key, 5);
  EXPECT_EQ(one.tag, 1);
  SortArray(nullptr, 0, sizeof(Item), CompareKeys);
  Item two[2] = {{2, 0}, {1, 1}};
  SortArray(two, 0, sizeof(Item), CompareKeys);
  EXPECT_EQ(two[0].key, 2);
}

TEST(SysutilSort, RandomDistinctKeysMatchStdSort) {
  std::mt19937 random(12345);
  for (size_t n : {3u, 10u, 97u, 1000u}) {
    std::vector<int32_t> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = static_cast<int32_t>(i * 7 + 1);
    std::shuffle(keys.begin(), keys.end(), random);
    std::vector<Item> items;
    for (int32_t k : keys) items.push_back({k, -k});
    SortArray(items.data(), items.size(), sizeof(Item), CompareKeys);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(Keys(items), keys) << n;
    for (const Item& i : items) EXPECT_EQ(i.tag, -i.key);
  }
}

TEST(SysutilSort, WideTextsWithoutRegardToCase) {
  using Text = std::array<WCHAR, 8>;
  std::vector<Text> texts = {{u"delta"}, {u"Alpha"}, {u"charlie"}, {u"BRAVO"}};
  SortArray(texts.data(), texts.size(), sizeof(Text), CompareNoCase);
  const std::u16string expected[] = {u"Alpha", u"BRAVO", u"charlie", u"delta"};
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(std::u16string(texts[i].data()), expected[i]);
}

TEST(SysutilSort, SwapBytesExchangesExactlyTheLength) {
  uint8_t a[4] = {1, 2, 3, 4};
  uint8_t b[4] = {5, 6, 7, 8};
  SwapBytes(a, b, 3);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 4), (std::vector<uint8_t>{5, 6, 7, 4}));
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{1, 2, 3, 8}));
}

}  // namespace
