// The sort engine's maps, node operations, passes and the blank-side pass.
#include "jobproc/sort/sort_engine.h"

#include <cstring>
#include <new>
#include <vector>

#include "jobproc/inserts/insert_tables.h"

namespace {

// The same bit gates GetCoverMode and the cover steps of case 11, so both see a cover under the
// same condition.
constexpr WORD kCoverFlag = 0x1000;      // CoverWordA: a front cover is asked for
constexpr WORD kCoverLocationBit = 0x1;  // BinderOptionBits
constexpr int kDepthSideLists = LevelSideList - 1;
constexpr int kDepthSides = LevelSide - 1;
constexpr int kDepthSheets = LevelSheet - 1;

// The slot that holds `node` in its parent, or none.
std::unique_ptr<CTag>* SlotOf(CTag* node) {
  // The document root has no parent and so no slot. Operations that look up a slot therefore leave
  // it alone.
  if (node == nullptr || node->Parent == nullptr) return nullptr;
  for (auto& slot : node->Parent->Children)
    if (slot.get() == node) return &slot;
  return nullptr;
}

template <typename Visit>
void ForEachSubpage(CTag* node, Visit&& visit) {
  if (node == nullptr) return;
  if (auto* subpage = dynamic_cast<CSubPage*>(node)) {
    // A false answer only keeps the walk from going below this subpage; its siblings are still
    // visited.
    if (!visit(*subpage)) return;
  }
  auto* container = dynamic_cast<CContainerTag*>(node);
  if (container == nullptr) return;
  // The cast yields null for an emptied slot as well as for a leaf tag, so children that were
  // deleted are passed over here.
  for (auto& child : container->Children)
    if (dynamic_cast<CContainerTag*>(child.get()) != nullptr) ForEachSubpage(child.get(), visit);
}

// Stops a walk over subpages early: the visitor answers false.
template <typename Test>
bool AllSubpages(CTag* node, Test&& test) {
  bool all = true;
  ForEachSubpage(node, [&](CSubPage& subpage) {
    // Since siblings are still visited after a false answer, testing `all` first keeps the test,
    // which may load records from the data file, from running again. A null node or one without
    // subpages answers true.
    if (all && !test(subpage)) all = false;
    return all;
  });
  return all;
}

// Brings in the properties record on demand, so callers must cope with null, both for a subpage
// without properties and for a record that is not there after the load.
SubpageProperties* PropertiesOf(CSubPage& subpage, HANDLE data) {
  if (subpage.PrivateProperties == nullptr) return nullptr;
  LoadPropertiesRecord(*subpage.PrivateProperties, data);
  return subpage.PrivateProperties->PropertiesRecord.get();
}

// Climbs from the node to the page that encloses it. A node above page level runs out of parents
// and gives null, which MatchAndCopyPageSetup turns into a refusal.
CPSI* SetupOfPage(CTag* node) {
  CTag* page = node;
  while (page != nullptr && page->Level != LevelPage) page = page->Parent;
  auto* cpage = dynamic_cast<CPage*>(page);
  return cpage == nullptr ? nullptr : cpage->PrivateSetup.get();
}

// A missing node is skipped and the other still gets its value. When i equals j, as for the middle
// of an odd count under MapReverse, the second write repeats the first.
void SetValues(CTag& container, int depth, int i, int j, int32_t forI, int32_t forJ) {
  if (CTag* x = GetNodeAt(container, depth, i)) x->SetValue(forI);
  if (CTag* y = GetNodeAt(container, depth, j)) y->SetValue(forJ);
}

// Replaces `target` by a clone of `source` made under the target's parent;
// a clone that cannot be had leaves the target in place.
void CopyOver(CTag* source, CTag* target) {
  std::unique_ptr<CTag>* slot = SlotOf(target);
  if (source == nullptr || slot == nullptr) return;
  // The clone is made before the slot is touched, because the assignment below destroys `target`,
  // and any pointer to it held elsewhere then dangles.
  std::unique_ptr<CTag> copy = source->Clone(target->Parent);
  if (copy == nullptr) return;
  *slot = std::move(copy);
}

// Index 0 counts as even: with odd = 1, indexes 0, 1, 2, 3 give -1, 1, -1, 1.
int32_t OddValue(int index, int32_t odd) {
  return (index & 1) != 0 ? odd : -odd;
}

}  // namespace

// ---- index maps ----

int MapReverse(int i, int n) {
  return n - i - 1;
}
int MapSwapPairs(int i, int) {
  // With an odd count the last index maps to n, outside the range; Permute ends the walk there and
  // the node stays.
  return i ^ 1;
}
int MapSwapPairsInFours(int i, int) {
  static constexpr int kSwap[4] = {1, 0, 3, 2};
  const int low = i & 0xFFFF;
  return (low & ~3) + kSwap[low & 3];
}
// The first half goes to the even places and the second half, backwards, to the odd ones. For n =
// 8 the indexes 0 to 7 go to 0, 2, 4, 6, 7, 5, 3, 1, so the nodes then stand as 0 7 1 6 2 5 3 4.
int MapBooklet(int i, int n) {
  return i < n / 2 ? 2 * i : 2 * n - 2 * i - 1;
}
// Interleaves the two halves in order: for n = 8 the nodes then stand as 0 4 1 5 2 6 3 7, and each
// stack of alternate places runs on without a gap. For odd n the last index maps to n and its node
// stays.
int MapShuffle(int i, int n) {
  return i < n / 2 ? 2 * i : 2 * i - 2 * (n / 2) + 1;
}
// Each node moves one place on and the last comes to the front: 0 1 2 3 becomes 3 0 1 2.
int MapRotate1(int i, int n) {
  return n <= 0 ? i : (i + 1) % n;
}
int MapRotate2(int i, int n) {
  return n <= 0 ? i : (i + 2) % n;
}
int MapRotateBack1(int i, int n) {
  return n <= 0 ? i : (i + n - 1) % n;
}
// The count of 2 needs its own case: its half is a single node, which reversing would leave in
// place, while here the two change places. For n = 4 the result is 1 0 2 3.
int MapReverseFirstHalf(int i, int n) {
  const int h = n / 2;
  if (n == 2) return 1 - i;
  return i < h ? h - i - 1 : i;
}
// For n = 4 the nodes stand as 0 1 3 2 afterwards. For odd n the last index falls on h - 1,
// already visited by Permute, so that node does not move.
int MapReverseSecondHalf(int i, int n) {
  const int h = n / 2;
  return i < h ? i : h + (h - (i - h) - 1);
}
// Moves the first of exactly four nodes to the end, 0 1 2 3 becoming 1 2 3 0; with any other count
// nothing moves.
int MapFourCycle(int i, int n) {
  static constexpr int kCycle[4] = {3, 0, 1, 2};
  return n == 4 && i >= 0 && i < 4 ? kCycle[i] : i;
}

// ---- tree access ----

CTag* GetNodeAt(CTag& container, int depth, int i) {
  if (i < 0) return nullptr;
  // NodeAt counts `index` down through the reference, and a value below zero afterwards means the
  // position was reached. The loops that stop at the first null from here depend on this check.
  int index = i;
  CTag* found = container.NodeAt(depth, index, nullptr);
  return index < 0 ? found : nullptr;
}

std::unique_ptr<CTag> ReplaceNodeAt(CTag& container, int depth, int i, std::unique_ptr<CTag> node) {
  if (i < 0) return nullptr;
  int index = i;
  std::unique_ptr<CTag> swap = std::move(node);
  container.NodeAt(depth, index, &swap);
  if (index >= 0) return nullptr;  // no such position: `swap` still holds the node
  return swap;
}

void DeleteNodeAt(CTag& container, int depth, int i) {
  if (i < 0) return;
  ReplaceNodeAt(container, depth, i, nullptr);
}

void ExchangeNodes(CTag* x, CTag* y) {
  if (x == nullptr || y == nullptr || x == y) return;
  // Both slots are looked up before anything changes, since SlotOf goes by Parent. Neither node
  // may lie inside the other, or the tree would close on itself; Permute keeps to this by passing
  // two nodes of the same depth.
  std::unique_ptr<CTag>* slotX = SlotOf(x);
  std::unique_ptr<CTag>* slotY = SlotOf(y);
  if (slotX == nullptr || slotY == nullptr) return;
  CContainerTag* parentX = x->Parent;
  slotX->swap(*slotY);
  x->Parent = y->Parent;
  y->Parent = parentX;
}

// ---- node operations ----

void OpSwap(CTag& container, int depth, int i, int j) {
  if (i == j) return;
  ExchangeNodes(GetNodeAt(container, depth, i), GetNodeAt(container, depth, j));
}
// The node at i survives and the one at j is destroyed, so a pass with MapReverse fills the second
// half of the range from the first.
void OpCopyForward(CTag& container, int depth, int i, int j) {
  if (i == j) return;
  CopyOver(GetNodeAt(container, depth, i), GetNodeAt(container, depth, j));
}
void OpCopyBackward(CTag& container, int depth, int i, int j) {
  if (i == j) return;
  CopyOver(GetNodeAt(container, depth, j), GetNodeAt(container, depth, i));
}
// Each node gets the index of its partner: under MapReverse with four nodes the values become 3,
// 2, 1, 0.
void OpMarkMirror(CTag& container, int depth, int i, int j) {
  SetValues(container, depth, i, j, j, i);
}
void OpMarkPlus(CTag& container, int depth, int i, int j) {
  SetValues(container, depth, i, j, 1, 1);
}
void OpMarkPagesOne(CTag& container, int depth, int i, int j) {
  SetValues(container, depth, i, j, 1, 1);
}
void OpMarkMinus(CTag& container, int depth, int i, int j) {
  SetValues(container, depth, i, j, -1, -1);
}
void OpMarkOddPlus(CTag& container, int depth, int i, int j) {
  SetValues(container, depth, i, j, OddValue(i, 1), OddValue(j, 1));
}
void OpMarkOddMinus(CTag& container, int depth, int i, int j) {
  SetValues(container, depth, i, j, OddValue(i, -1), OddValue(j, -1));
}
// Values follow the position within each group of four, so indexes 0 to 3 get -2, 1, -1, 2 and
// index 4 starts again at -2.
void OpMarkQuarter(CTag& container, int depth, int i, int j) {
  static constexpr int32_t kQuarter[4] = {-2, 1, -1, 2};
  SetValues(container, depth, i, j, kQuarter[i & 3], kQuarter[j & 3]);
}

// ---- the engine ----

void CSortEngine::Permute(CTag& container, int depth, SortIndexMap map,
                          SortNodeOperation operation) {
  const int n = container.CountAt(depth, true);
  if (n <= 0) return;
  std::vector<uint8_t> visited;
  try {
    // Without memory for the table the pass is left out as a whole, before any node has been
    // touched.
    visited.assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (visited[static_cast<size_t>(i)] != 0) continue;
    int j = map(i, n);
    if (j == i) {
      // A fixed point is still handed to the operation: swaps and copies ignore equal indexes, but
      // marks must reach it.
      operation(container, depth, i, i);
    } else {
      // Slot i serves as the hand during a cycle: each swap puts the node it holds into place j
      // and picks up the one that was there. In MapBooklet with n = 8 the cycle 1, 2, 4, 7 swaps
      // (1,2), (1,4), (1,7), which leaves old node 1 in place 2, 2 in 4, 4 in 7 and 7 in 1.
      while (j != i) {
        if (j < 0 || j >= n || visited[static_cast<size_t>(j)] != 0) break;
        operation(container, depth, i, j);
        visited[static_cast<size_t>(j)] = 1;
        j = map(j, n);
      }
    }
    visited[static_cast<size_t>(i)] = 1;
  }
}

void CSortEngine::ApplyToAll(int levelA, int levelB, SortIndexMap map,
                             SortNodeOperation operation) {
  if (levelA == LevelDocument) {
    Permute(doc_, levelB, map, operation);
    return;
  }
  // The passes act below level A, so its containers stay where they are.
  std::vector<CTag*> targets;
  for (int k = 0;; ++k) {
    CTag* q = GetNodeAt(doc_, levelA - 1, k);
    if (q == nullptr) break;
    targets.push_back(q);
  }
  // GetNodeAt counts depth from the document, hence levelA - 1 above, while here it counts from
  // the container, so the nodes treated are at levelB + 1. The pair (2, 5) permutes level 6
  // separately inside each level 2 container.
  for (CTag* q : targets) Permute(*q, levelB - levelA, map, operation);
}

void CSortEngine::ApplyToFirst(int levelA, int levelB, SortIndexMap map,
                               SortNodeOperation operation) {
  CTag* q = levelA == LevelDocument ? &doc_ : GetNodeAt(doc_, levelA - 1, 0);
  if (q != nullptr) Permute(*q, levelB - levelA, map, operation);
}

// ---- blank sides ----

bool IsBlankNode(HANDLE data, CTag* node) {
  // A subpage whose properties cannot be had counts as printed, so unreadable data is not dropped
  // as blank. A node without subpages counts as blank.
  return AllSubpages(node, [&](CSubPage& subpage) {
    const SubpageProperties* properties = PropertiesOf(subpage, data);
    return properties != nullptr && properties->HasContent == 0;
  });
}

// Looks only at records already in memory: a subpage whose record was not loaded carries no mark
// and counts as kept. A null node or one without subpages has nothing kept.
bool HasKeptSubpage(CTag* node) {
  return !AllSubpages(node, [](CSubPage& subpage) {
    const CProperties* properties = subpage.PrivateProperties.get();
    return properties != nullptr && properties->PropertiesRecord != nullptr &&
           properties->PropertiesRecord->DropMark != 0;
  });
}

void MarkSubpagesDropped(HANDLE data, CTag* node, int32_t mark) {
  ForEachSubpage(node, [&](CSubPage& subpage) {
    if (SubpageProperties* properties = PropertiesOf(subpage, data)) properties->DropMark = mark;
    return true;
  });
}

bool SamePaperRect(const LONG* a, const LONG* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

int MatchAndCopyPageSetup(HANDLE data, CPSI* source, CPSI* target, bool strict) {
  if (source == nullptr || target == nullptr) return 0;
  if (LoadPageSetupRecord(*source, data) == nullptr ||
      LoadPageSetupRecord(*target, data) == nullptr)
    return 0;
  PageSetupRecord& from = *source->SetupRecord;
  PageSetupRecord& to = *target->SetupRecord;
  // The second test reads four consecutive LONGs beginning at PaperId, so the fields after it in
  // PageSetupRecord must keep their order and size.
  if (strict && (!SamePaperRect(from.SheetPaperBlock, to.SheetPaperBlock) ||
                 !SamePaperRect(&from.PaperId, &to.PaperId)))
    return 0;
  constexpr size_t kBlockStart = offsetof(PageSetupRecord, CellOrientationByShape);
  constexpr size_t kBlockSize = 32;
  // The copy goes by raw offset, so a change to the record that shifts the block stops the build
  // here instead of copying other fields.
  static_assert(kBlockStart == 112 && kBlockStart + kBlockSize <= sizeof(PageSetupRecord));
  std::memcpy(reinterpret_cast<BYTE*>(&to) + kBlockStart,
              reinterpret_cast<const BYTE*>(&from) + kBlockStart, kBlockSize);
  return 1;
}

// `state` chooses which of the last nodes are looked at: 0 skips the last and takes the one
// before, 1 takes both, 2 only the last, and any other value does nothing. A blank found there
// changes places with the nearest printed node before it.
void MoveBlankSides(CSortDoc& doc, HANDLE data, int state, int depth, int lowerBound, bool strict) {
  struct StateRule {
    int Next;
    bool Active;
  };
  static constexpr StateRule kStates[3] = {{2, false}, {2, true}, {3, true}};
  constexpr int kStop = 3;
  const int n = doc.CountAt(depth, true);
  int d = n - 1;
  // `i` is kept across the outer loop, so the search for the second blank goes on where the first
  // one ended and does not visit the nodes in between again.
  int i = d;
  while (state >= 0 && state < kStop) {
    CTag* q = GetNodeAt(doc, depth, d);
    if (q != nullptr && kStates[state].Active && IsBlankNode(data, q)) {
      bool placed = false;
      while (--i >= lowerBound) {
        CTag* r = GetNodeAt(doc, depth, i);
        if (r == nullptr) continue;
        if (IsBlankNode(data, r)) {
          MarkSubpagesDropped(data, r, 1);
          continue;
        }
        // For a node below page level the setup stays with the page while the node moves, so the
        // page receiving the printed node needs its orientation block. This must precede the
        // exchange, after which the parents have changed.
        if (MatchAndCopyPageSetup(data, SetupOfPage(r), SetupOfPage(q), strict)) {
          MarkSubpagesDropped(data, r, 0);
          MarkSubpagesDropped(data, q, 1);
          ExchangeNodes(q, r);
          placed = true;
        } else {
          // Setups that do not match end the whole pass: going further back for another printed
          // node would take it past this one and break the page order.
          state = kStop;
        }
        break;
      }
      // Nothing printed before it: the blank stays, dropped with the others.
      if (!placed && state != kStop && i < lowerBound) MarkSubpagesDropped(data, q, 1);
    }
    if (state == kStop) break;
    --d;
    state = kStates[state].Next;
  }
}

void RemoveBlankSheets(HANDLE, CSortDoc& doc, int depth, bool spareFirst, bool spareLast) {
  int n = doc.CountAt(depth, true);
  int j = spareFirst ? 1 : 0;
  if (spareLast) --n;
  while (j < n) {
    if (HasKeptSubpage(GetNodeAt(doc, depth, j))) {
      ++j;
    } else {
      // `j` stays and `n` shrinks, because the next sheet is expected to take over the index of
      // the deleted one. This holds only while emptied slots are not counted as positions.
      DeleteNodeAt(doc, depth, j);
      --n;
    }
  }
}

void ArrangeBlankSides(const SortEngineJob& job, CSortDoc& doc, int sortMode) {
  const HANDLE data =
      job.Job != nullptr && job.Job->SortFiles != nullptr ? job.Job->SortFiles->DataFile : nullptr;
  const int group = GetInsertModeGroup(sortMode);
  const bool sideLists = group == 0 || group == 3;
  const int depth = sideLists ? kDepthSideLists : kDepthSides;
  const int start = GetInsertKindPosition(job.TrailerKind);
  auto printedOnly = [](int kind) {
    return GetInsertKindSideValue(kind, 1) != 0 && GetInsertKindSideValue(kind, 0) == 0;
  };
  // The move has to come first, since RemoveBlankSheets decides by the drop marks set here. Groups
  // 0 and 3 move whole side lists and demand equal paper; the others move single sides and keep
  // every sheet.
  MoveBlankSides(doc, data, start, depth, 0, sideLists);
  if (sideLists)
    RemoveBlankSheets(data, doc, kDepthSheets, printedOnly(job.CoverKind),
                      printedOnly(job.TrailerKind));
}

// ---- the whole sort ----

int GetCoverMode(const SortEngineJob& job, int sortMode) {
  if (job.Settings == nullptr || (job.Settings->CoverWordA & kCoverFlag) == 0) return 0;
  const LayoutState* layout = job.Job != nullptr ? job.Job->Layout : nullptr;
  const int duplex = layout != nullptr ? layout->Setup.Duplex : 1;
  const DWORD sortWord = layout != nullptr ? layout->FlagsWord : 0;
  const int order = static_cast<int>((sortWord >> 10) & 3);
  const int cover = (job.Settings->CoverWordA >> 8) & 0x7;
  const InsertMapping mapped = MapInsertOptionB(0, order, sortMode, cover, duplex);
  // CoverWordA 0x1200, for example, has the flag set and passes cover 2 to the mapping. The answer
  // is then 2 only if the mapped kind has a duplex value for the job's duplex setting.
  return GetInsertKindDuplex(mapped.Kind, duplex != 1 ? 1 : 0) != 0 ? 2 : 1;
}

void MarkPageSets(CSortDoc& doc) {
  for (int b = 0;; ++b) {
    CTag* bundle = GetNodeAt(doc, LevelSheetList - 1, b);
    if (bundle == nullptr) break;
    const int pages = bundle->CountAt(LevelPage - LevelSheetList - 1, true);
    for (int p = 0; p < pages; ++p) {
      auto* page = dynamic_cast<CPage*>(GetNodeAt(*bundle, LevelPage - LevelSheetList - 1, p));
      if (page == nullptr) continue;
      // A bundle with a single page gets both bits, 0x3, and so opens and closes its own set.
      page->SetFlags = (p == 0 ? 0x1 : 0) | (p == pages - 1 ? 0x2 : 0);
    }
  }
}

void RunSortPasses(const SortEngineJob& job, CSortDoc& doc) {
  const LayoutState* layout = job.Job != nullptr ? job.Job->Layout : nullptr;
  const DWORD sortWord = layout != nullptr ? layout->FlagsWord : 0;
  const int mode = static_cast<int>(sortWord & kLayoutKindMask);
  const bool variantA = layout != nullptr && layout->VariantA != 0;
  const int duplex = layout != nullptr ? layout->Setup.Duplex : 1;
  const bool coverLocation =
      job.Settings != nullptr && (job.Settings->BinderOptionBits & kCoverLocationBit) != 0;
  CSortEngine engine(doc);

  // Runs before any reordering, because it finds the trailing sides by their place at the end of
  // the tree.
  if ((sortWord & kLayoutBlankSidePass) != 0) ArrangeBlankSides(job, doc, mode);

  switch (mode) {
    case 1:
    case 4:
      // With eight sides in level 3 containers of four, the booklet order 0 7 1 6, 2 5 3 4 becomes
      // 7 0 1 6, 5 2 3 4 after the next pass. Marks go by index, so they are set once the swaps
      // are done.
      engine.ApplyToAll(2, 5, MapBooklet, OpSwap);
      engine.ApplyToAll(3, 5, MapReverseFirstHalf, OpSwap);
      if (variantA) engine.ApplyToAll(4, 5, MapReverse, OpSwap);
      engine.ApplyToAll(2, 2, MapReverse, OpMarkMirror);
      engine.ApplyToAll(4, 5, MapReverse, OpMarkOddPlus);
      break;
    case 2:
      // With two sides the second is replaced by a clone of the first. Marking afterwards gives
      // the source -1 and its copy +1.
      engine.ApplyToAll(4, 5, MapReverse, OpCopyForward);
      engine.ApplyToAll(4, 5, MapReverse, OpMarkOddPlus);
      break;
    case 3:
      engine.ApplyToAll(2, 5, MapShuffle, OpSwap);
      if (duplex == 3) engine.ApplyToAll(3, 5, MapReverseSecondHalf, OpSwap);
      engine.ApplyToAll(4, 5, MapReverse, OpMarkOddPlus);
      break;
    case 9: {
      const int c = GetCoverMode(job, mode);
      if (c == 1) engine.ApplyToAll(2, 5, MapRotate1, OpSwap);
      if (c == 2) {
        // Eight sides become 6 7 0 1 2 3 4 5, and the cycle on the first container of four turns
        // its part into 7 0 1 6, with the former last two sides around the first two.
        engine.ApplyToAll(2, 5, MapRotate2, OpSwap);
        engine.ApplyToFirst(3, 5, MapFourCycle, OpSwap);
      }
      if (c != 0 && variantA) engine.ApplyToFirst(3, 5, MapSwapPairsInFours, OpSwap);
      engine.ApplyToAll(1, 2, MapReverse, OpMarkMirror);
      SortNodeOperation mark = duplex == 1 ? (variantA ? OpMarkMinus : OpMarkPlus)
                                           : (variantA ? OpMarkOddPlus : OpMarkOddMinus);
      engine.ApplyToAll(1, 5, MapReverse, mark);
      if (c != 0) {
        engine.ApplyToFirst(3, 3, MapReverse, OpMarkPagesOne);
        // Overwrites what the pass over level 1 has just put on these sides, so it must stay
        // behind that pass.
        engine.ApplyToFirst(3, 5, MapReverse, OpMarkQuarter);
        if (coverLocation) {
          // Nodes take their marks along when they move, so the values still describe the places
          // before these swaps. This line must come before the rotation, which sends the first
          // container to the end and makes another one first.
          engine.ApplyToFirst(3, 3, MapReverse, OpSwap);
          engine.ApplyToAll(1, 2, MapRotateBack1, OpSwap);
        }
      }
      break;
    }
    case 11: {
      const int c = GetCoverMode(job, mode);
      // In duplex a cover mode of 1 and VariantA each turn the alternation round, so both together
      // give the same marks as neither.
      SortNodeOperation mark = duplex == 1
                                   ? (variantA ? OpMarkMinus : OpMarkPlus)
                                   : ((c == 1) != variantA ? OpMarkOddPlus : OpMarkOddMinus);
      engine.ApplyToAll(1, 5, MapReverse, mark);
      engine.ApplyToAll(1, 2, MapReverse, OpMarkMirror);
      if (job.Settings != nullptr && (job.Settings->CoverWordA & kCoverFlag) != 0) {
        engine.ApplyToFirst(3, 3, MapReverse, OpMarkPagesOne);
        if (coverLocation) {
          engine.ApplyToFirst(3, 3, MapReverse, OpSwap);
          engine.ApplyToAll(1, 2, MapRotateBack1, OpSwap);
        }
      }
      break;
    }
    default:
      break;
  }

  if ((sortWord & kLayoutReverseSides) != 0) engine.ApplyToAll(3, 4, MapReverse, OpSwap);
  if ((sortWord & kLayoutReverseSheets) != 0) engine.ApplyToAll(2, 2, MapReverse, OpSwap);
  MarkPageSets(doc);
}

int SortAndWriteJob(const SortEngineJob& job, int sheetCount, int pagesPerSide, SortWriter& out) {
  if (job.Job == nullptr || job.Job->SortFiles == nullptr) return 0;
  const SortFileState& files = *job.Job->SortFiles;
  const LayoutState* layout = job.Job->Layout;
  const int mode = layout != nullptr ? static_cast<int>(layout->FlagsWord & kLayoutKindMask) : 0;
  int sheetsPerBundle = sheetCount;
  // Only mode 4 splits the job: 10 sheets with SignatureSheets 4 ask for bundles of 4, while other
  // modes ask for one of 10. The clamp below keeps a zero setting or an empty job from passing a
  // bundle size under 1.
  if (mode == 4 && job.Settings != nullptr) sheetsPerBundle = job.Settings->SignatureSheets;
  if (sheetsPerBundle < 1) sheetsPerBundle = 1;

  auto doc = std::unique_ptr<CSortDoc>(new (std::nothrow)
                                           CSortDoc(sheetCount, pagesPerSide, sheetsPerBundle));
  if (doc == nullptr) return 0;
  if (!LoadTagIndex(*doc, files.IndexFile, files.DataFile)) return 0;
  // The passes still load properties and setup records from the data file, so its handle must stay
  // open beyond the loading of the index.
  RunSortPasses(job, *doc);
  return doc->Write(out);
}
