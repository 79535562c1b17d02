// The tag class family: building the tree record by record, walking it,
// copying it and writing it.
#include "jobproc/sort/sort_tags.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Nodes that cannot be allocated are a failed append, never an exception
// out of the load.
template <typename T, typename... Args>
std::unique_ptr<T> NewNode(Args&&... args) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// A null parent ends the climb with null, which LoadTagIndex takes as a failed load.
CTag* PassOn(CTag* to, CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) {
  return to == nullptr ? nullptr : to->AddTag(doc, type, offset, length, value);
}

bool IsOpen(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

constexpr int RegistryCapacity = 4;
constexpr int GrowStep = 4;
constexpr int64_t CopyChunk = 4096;
constexpr int CellTableEntries = 16;

// Finds the entry for `id` or adds one, so an id has a single entry and the range of its first use
// stays. The scan stops at the first empty slot; when none is left, `seen` equals the capacity and
// a fifth id grows the array from 4 slots to 8.
CTag* Register(CContainerTag* registry, CSortDoc& doc, int32_t id, int64_t offset, int64_t length) {
  if (registry == nullptr) return nullptr;
  int seen = 0;
  for (; seen < registry->Capacity(); ++seen) {
    CTag* entry = registry->GetChild(seen);
    if (entry == nullptr) break;
    if (entry->Value == id) return entry;
  }
  auto entry = NewNode<CTag>();
  if (entry == nullptr) return nullptr;
  entry->InitTag(&doc, offset, length, LevelLeaf, 0);
  CTag* raw = entry.get();
  if (registry->Count >= registry->Capacity() && !registry->GrowChildArray(seen + GrowStep))
    return nullptr;
  if (!registry->AppendChild(std::move(entry))) return nullptr;
  raw->Value = id;
  return raw;
}

// Reads `size` bytes at the leaf's offset when its range holds them.
bool ReadLeafRecord(const CTag& node, HANDLE data, void* out, DWORD size) {
  if (!IsOpen(data) || node.Offset < 0 || node.Length < static_cast<int64_t>(size)) return false;
  const int64_t fileSize = TempFileSize(data);
  // Subtracting from the file size avoids a sum that could overflow: in a file of 100 bytes, 12
  // bytes at offset 92 are refused because only 8 are left.
  if (fileSize < 0 || node.Offset > fileSize || static_cast<int64_t>(size) > fileSize - node.Offset)
    return false;
  if (!SeekTempFile(data, node.Offset)) return false;
  DWORD count = size;
  return ReadTempFile(data, out, &count) != 0;
}

}  // namespace

// ---- writers ----

int SortWriter::WriteSetup(CPSI& node) {
  return CopyRange(node.Offset, node.Length);
}
int SortWriter::WriteOrigin(COffset& node) {
  return CopyRange(node.Offset, node.Length);
}
int SortWriter::WriteWatermark(CWaterMark& node) {
  return CopyRange(node.Offset, node.Length);
}
int SortWriter::WriteJobFooter(CJobFtr& node) {
  return CopyRange(node.Offset, node.Length);
}

// The range is checked against the file size before the first byte goes out, so a bad one writes
// nothing; a read or write that fails later leaves the earlier chunks written.
int SortDataCopier::CopyRange(int64_t offset, int64_t length) {
  if (length == 0) return 1;
  if (offset < 0 || length < 0 || output_ == nullptr) return 0;
  const int64_t size = TempFileSize(data_);
  if (size < 0 || offset > size || length > size - offset) return 0;
  if (!SeekTempFile(data_, offset)) return 0;
  BYTE buffer[CopyChunk];
  // A range of 10000 bytes goes out as 4096, 4096 and 1808. The reads follow on from the single
  // seek above, so `output_` must not move the data file's pointer.
  while (length > 0) {
    DWORD count = static_cast<DWORD>(std::min(length, CopyChunk));
    if (!ReadTempFile(data_, buffer, &count)) return 0;
    if (!output_(sink_, buffer, count)) return 0;
    length -= count;
  }
  return 1;
}

// ---- CTag ----

void CTag::InitTag(CContainerTag* parent, int64_t offset, int64_t length, int32_t level,
                   int32_t value) {
  Parent = parent;
  Offset = offset;
  Length = length;
  Level = level;
  Value = value;
}

// Climbs n - k parents: (5, 3) gives the grandparent, n <= k the node itself, and a climb past the
// root null.
CTag* CTag::GetAncestor(int n, int k) {
  CTag* node = this;
  for (int i = 0; i < n - k && node != nullptr; ++i) node = node->Parent;
  return node;
}

// A plain leaf that has become current stays so and swallows further tags until the end of its
// section hands control back to the parent. The first call comes from AppendAndPass, with the tag
// that made the leaf.
CTag* CTag::AddTag(CSortDoc&, int32_t type, int64_t, int64_t, int32_t) {
  return type == TagEndOfSection ? Parent : this;
}

bool CTag::IndexOf(const CTag* target, int, int&) const {
  return this == target;
}

int CTag::CountAt(int depth, bool containersOnly) const {
  return !containersOnly && depth == 0 ? 1 : 0;
}

// Leaves hold the bytes, and a container passes depth - 1 down. A leaf therefore counts only when
// it lies deeper than the asked depth: DataSize(0) on a container takes in its leaf children,
// DataSize(1) leaves them out and starts with the grandchildren.
int64_t CTag::DataSize(int depth) const {
  return depth < 0 ? Length : 0;
}

void CTag::CopyBaseInto(CTag& copy, CContainerTag* newParent) const {
  copy.InitTag(newParent, Offset, Length, Level, Value);
}

std::unique_ptr<CTag> CTag::CreateEmpty() const {
  return NewNode<CTag>();
}

std::unique_ptr<CTag> CTag::Clone(CContainerTag* newParent) const {
  std::unique_ptr<CTag> copy = CreateEmpty();
  if (copy != nullptr) CopyBaseInto(*copy, newParent);
  return copy;
}

int CTag::Write(SortWriter& out) {
  return Length == 0 ? 1 : out.CopyRange(Offset, Length);
}

CTag* CTag::NodeAt(int, int&, std::unique_ptr<CTag>*) {
  return nullptr;
}

// ---- leaves ----

std::unique_ptr<CTag> CPSI::CreateEmpty() const {
  return NewNode<CPSI>();
}

std::unique_ptr<CTag> CPSI::Clone(CContainerTag* newParent) const {
  auto copy = NewNode<CPSI>();
  if (copy == nullptr) return nullptr;
  CopyBaseInto(*copy, newParent);
  // The loaded record is duplicated, so the copy owns one of its own. If that fails the whole copy
  // is dropped, rather than returned without its record.
  if (SetupRecord != nullptr) {
    copy->SetupRecord = NewNode<PageSetupRecord>(*SetupRecord);
    if (copy->SetupRecord == nullptr) return nullptr;
  }
  return copy;
}

std::unique_ptr<CTag> CProperties::CreateEmpty() const {
  return NewNode<CProperties>();
}

std::unique_ptr<CTag> CProperties::Clone(CContainerTag* newParent) const {
  auto copy = NewNode<CProperties>();
  if (copy == nullptr) return nullptr;
  CopyBaseInto(*copy, newParent);
  if (PropertiesRecord != nullptr) {
    copy->PropertiesRecord = NewNode<SubpageProperties>(*PropertiesRecord);
    if (copy->PropertiesRecord == nullptr) return nullptr;
  }
  return copy;
}

// TagSubpage is the tag that made this node, so it stays current. Unlike a plain leaf it passes
// everything else up, so the end of section closes the whole subpage and not just this header.
CTag* CHdr::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) {
  if (type == TagSubpage) return this;
  return PassOn(Parent, doc, type, offset, length, value);
}

std::unique_ptr<CTag> CHdr::CreateEmpty() const {
  return NewNode<CHdr>();
}

std::string COffset::GetName() const {
  char text[64];
  std::snprintf(text, sizeof text, "COffset (Was: %d, Now: %d,  )", RecordedCell, CurrentCell);
  return text;
}

std::unique_ptr<CTag> COffset::CreateEmpty() const {
  return NewNode<COffset>();
}

std::unique_ptr<CTag> COffset::Clone(CContainerTag* newParent) const {
  auto copy = NewNode<COffset>();
  if (copy == nullptr) return nullptr;
  CopyBaseInto(*copy, newParent);
  copy->RecordedCell = RecordedCell;
  copy->CurrentCell = CurrentCell;
  return copy;
}

std::unique_ptr<CTag> CWaterMark::CreateEmpty() const {
  return NewNode<CWaterMark>();
}

std::unique_ptr<CTag> CWaterMark::Clone(CContainerTag* newParent) const {
  auto copy = NewNode<CWaterMark>();
  if (copy == nullptr) return nullptr;
  CopyBaseInto(*copy, newParent);
  copy->Passive = Passive;
  return copy;
}

std::unique_ptr<CTag> CJobFtr::CreateEmpty() const {
  return NewNode<CJobFtr>();
}

// ---- CContainerTag ----

bool CContainerTag::GrowChildArray(int n) {
  // `n` is the wanted total, not an increase, and the array does not shrink. New slots are empty,
  // Count stays, and existing nodes keep their addresses.
  if (n <= Capacity()) return true;
  try {
    Children.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CContainerTag::AppendChild(std::unique_ptr<CTag> child) {
  // A full array is refused, and the refused child is destroyed on return. A null child is
  // accepted and counted, which is how empty slots are reserved.
  if (Count < 0 || Count >= Capacity()) return false;
  Children[static_cast<size_t>(Count)] = std::move(child);
  ++Count;
  return true;
}

bool CContainerTag::AppendGrowing(std::unique_ptr<CTag> child) {
  if (Count >= Capacity() && !GrowChildArray(Capacity() + GrowStep)) return false;
  return AppendChild(std::move(child));
}

CTag* CContainerTag::SetChild(int index, std::unique_ptr<CTag> child) {
  if (index < 0 || index >= Capacity()) return nullptr;  // `child` is destroyed here
  Children[static_cast<size_t>(index)] = std::move(child);
  return Children[static_cast<size_t>(index)].get();
}

CTag* CContainerTag::GetChild(int index) const {
  if (index < 0 || index >= Capacity()) return nullptr;
  return Children[static_cast<size_t>(index)].get();
}

// Appends the node and then gives it the very tag that created it, so one tag can open several
// levels. A page header that reaches the document makes a CBundleList, CSheetList, CSheet, CPage
// and header leaf in turn, and the leaf comes back as the current node. Null means a node or a
// slot could not be had.
CTag* CContainerTag::AppendAndPass(std::unique_ptr<CTag> node, bool grow, CSortDoc& doc,
                                   int32_t type, int64_t offset, int64_t length, int32_t value) {
  if (node == nullptr) return nullptr;
  // Level and Value are passed back unchanged, so what the constructor or the caller set survives.
  // Parent must be in place before the AddTag below, which may climb through it.
  node->InitTag(this, offset, length, node->Level, node->Value);
  CTag* raw = node.get();
  if (!(grow ? AppendGrowing(std::move(node)) : AppendChild(std::move(node)))) return nullptr;
  return raw->AddTag(doc, type, offset, length, value);
}

CTag* CContainerTag::PassToParent(CSortDoc& doc, int32_t type, int64_t offset, int64_t length,
                                  int32_t value) {
  return PassOn(Parent, doc, type, offset, length, value);
}

CTag* CContainerTag::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length,
                            int32_t value) {
  if (type == TagEndOfSection) return Parent;
  return PassToParent(doc, type, offset, length, value);
}

// Counts the containers met at the asked depth, the target included: a counter started at -1 ends
// as the zero-based index. Leaves only compare themselves, at whatever depth, and do not count.
bool CContainerTag::IndexOf(const CTag* target, int depth, int& counter) const {
  if (depth == 0) {
    ++counter;
    return this == target;
  }
  for (const auto& child : Children)
    if (child != nullptr && child->IndexOf(target, depth - 1, counter)) return true;
  return false;
}

int CContainerTag::CountAt(int depth, bool containersOnly) const {
  if (containersOnly) {
    // NodeAt lowers the index once per container at this depth. INT_MAX is more than a tree holds,
    // so the walk visits them all: three containers leave INT_MAX - 3 and the answer is 3. Without
    // a swap pointer it changes nothing, which is what allows the const_cast.
    int index = INT_MAX;
    const_cast<CContainerTag*>(this)->NodeAt(depth, index, nullptr);
    return INT_MAX - index;
  }
  if (depth == 0) return Count;
  int sum = 0;
  for (const auto& child : Children)
    if (child != nullptr) sum += child->CountAt(depth - 1, false);
  return sum;
}

int64_t CContainerTag::DataSize(int depth) const {
  int64_t sum = 0;
  for (const auto& child : Children)
    if (child != nullptr) sum += child->DataSize(depth - 1);
  return sum;
}

void CContainerTag::CloneChildrenInto(CContainerTag& copy) const {
  copy.Children.clear();
  copy.Count = 0;
  if (!copy.GrowChildArray(Capacity())) return;
  for (const auto& child : Children) {
    // Empty slots are not carried over, so later children move down: a header, an empty slot and a
    // bundle list at 0, 1 and 2 become a header and a bundle list at 0 and 1.
    if (child == nullptr) continue;
    copy.AppendChild(child->Clone(&copy));
  }
}

std::unique_ptr<CTag> CContainerTag::CreateEmpty() const {
  return NewNode<CContainerTag>();
}

std::unique_ptr<CTag> CContainerTag::Clone(CContainerTag* newParent) const {
  std::unique_ptr<CTag> copy = CreateEmpty();
  if (copy == nullptr) return nullptr;
  CopyBaseInto(*copy, newParent);
  CloneChildrenInto(static_cast<CContainerTag&>(*copy));
  return copy;
}

int CContainerTag::Write(SortWriter& out) {
  for (auto& child : Children)
    if (child != nullptr && !child->Write(out)) return 0;
  return 1;
}

// Finds container number `index`, from zero, at `depth` below this one; depth 0 means the
// children. Each container visited there lowers the index, and the one that takes it below zero is
// the answer: index 1 over three sheets goes to 0 at the first and -1 at the second.
CTag* CContainerTag::NodeAt(int depth, int& index, std::unique_ptr<CTag>* swap) {
  if (depth < 0) {
    --index;
    return this;
  }
  for (auto& slot : Children) {
    if (index < 0) break;
    if (slot == nullptr) continue;
    if (depth == 0) {
      slot->NodeAt(-1, index, nullptr);
      if (index >= 0) continue;
      if (swap == nullptr) return slot.get();
      // With `swap` the found node trades places with the one handed in, and the old node is
      // returned, now owned by the caller's pointer. A null replacement takes the node out and
      // leaves an empty slot.
      std::unique_ptr<CTag> old = std::move(slot);
      slot = std::move(*swap);
      if (slot != nullptr) slot->Parent = this;
      old->Parent = nullptr;
      *swap = std::move(old);
      return swap->get();
    }
    CTag* found = slot->NodeAt(depth - 1, index, swap);
    if (index < 0) return found;
  }
  return nullptr;
}

// ---- the containers of the tree ----

CTag* CBundleList::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length,
                          int32_t value) {
  // At least one sheet per list: with no slot the new list would pass the tag straight back here,
  // and the two would call each other without end.
  if (type == TagSheet || type == TagPageHeader)
    return AppendAndPass(NewNode<CSheetList>(std::max(1, SheetsPerBundle)), true, doc, type, offset,
                         length, value);
  return PassToParent(doc, type, offset, length, value);
}

std::unique_ptr<CTag> CBundleList::CreateEmpty() const {
  return NewNode<CBundleList>();
}

std::unique_ptr<CTag> CBundleList::Clone(CContainerTag* newParent) const {
  auto copy = CContainerTag::Clone(newParent);
  if (copy != nullptr) static_cast<CBundleList&>(*copy).SheetsPerBundle = SheetsPerBundle;
  return copy;
}

CTag* CSheetList::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length,
                         int32_t value) {
  if (type == TagEndOfSection) return this;
  // A full list passes the tag up, and CBundleList opens the next one: with two sheets per bundle,
  // the third sheet starts the second list.
  if ((type == TagSheet || type == TagPageHeader) && Count < Capacity())
    return AppendAndPass(NewNode<CSheet>(), false, doc, type, offset, length, value);
  return PassToParent(doc, type, offset, length, value);
}

std::unique_ptr<CTag> CSheetList::CreateEmpty() const {
  return NewNode<CSheetList>();
}

CTag* CSheet::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) {
  // The sheet becomes current and waits for its page header. A sheet tag coming up from a page of
  // this sheet ends here too, so what starts the next sheet is a page header that finds this one
  // full.
  if (type == TagSheet) return this;
  if (type == TagPageHeader && Count < Capacity())
    return AppendAndPass(NewNode<CPage>(), false, doc, type, offset, length, value);
  return PassToParent(doc, type, offset, length, value);
}

std::unique_ptr<CTag> CSheet::CreateEmpty() const {
  return NewNode<CSheet>();
}

CTag* CPage::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) {
  switch (type) {
    case TagPageHeader:
      // Slot 0 holds the header that opened this page, so a second page header belongs to another
      // page and goes up to the sheet.
      if (GetChild(0) != nullptr) return PassToParent(doc, type, offset, length, value);
      return AppendAndPass(NewNode<CTag>(), true, doc, type, offset, length, value);
    case TagPageFooter:
    case TagReserved:
      return AppendAndPass(NewNode<CTag>(), true, doc, type, offset, length, value);
    case TagSubpage:
      return AppendAndPass(NewNode<CSideList>(), true, doc, type, offset, length, value);
    case TagPageSetup: {
      // The setup is kept twice: as a child, in its place in the output order, and in PrivateSetup
      // without a parent. With several setup tags PrivateSetup holds the last.
      auto own = NewNode<CPSI>();
      if (own == nullptr) return nullptr;
      own->InitTag(nullptr, offset, length, LevelLeaf, 0);
      PrivateSetup = std::move(own);
      return AppendAndPass(NewNode<CPSI>(), true, doc, type, offset, length, value);
    }
    default:
      return PassToParent(doc, type, offset, length, value);
  }
}

std::unique_ptr<CTag> CPage::CreateEmpty() const {
  return NewNode<CPage>();
}

std::unique_ptr<CTag> CPage::Clone(CContainerTag* newParent) const {
  auto copy = CContainerTag::Clone(newParent);
  if (copy == nullptr) return nullptr;
  auto& page = static_cast<CPage&>(*copy);
  page.SetFlags = SetFlags;
  if (PrivateSetup != nullptr) {
    std::unique_ptr<CTag> setup = PrivateSetup->Clone(nullptr);
    if (setup == nullptr) return nullptr;
    page.PrivateSetup.reset(static_cast<CPSI*>(setup.release()));
  }
  return copy;
}

CTag* CSideList::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length,
                        int32_t value) {
  if (type == TagEndOfSection) return this;
  if (type == TagSubpage) {
    auto side = NewNode<CSide>(CSide::SlotsFor(doc.PagesPerSide));
    // Slot 0 of a side is reserved empty, so subpages start at index 1.
    if (side == nullptr || !side->AppendChild(nullptr)) return nullptr;
    return AppendAndPass(std::move(side), true, doc, type, offset, length, value);
  }
  return PassToParent(doc, type, offset, length, value);
}

std::unique_ptr<CTag> CSideList::CreateEmpty() const {
  return NewNode<CSideList>();
}

int CSide::SlotsFor(int pagesPerSide) {
  // More pages per side than the cell table holds cannot have been laid out.
  const int pages = std::min(pagesPerSide, CellTableEntries);
  // Half the pages, rounded up and at least 1, plus the reserved slot: 4 pages give 3 slots, 5
  // give 4, 16 or more give 9, and 1, 0 or a negative count gives 2.
  return std::max(1, (pages + 1) / 2) + 1;
}

CTag* CSide::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) {
  if (type == TagSubpage && Count < Capacity())
    return AppendAndPass(NewNode<CSubPage>(), false, doc, type, offset, length, value);
  if (type == TagWatermarkFooter) {
    if (RegisterWatermarkFooter(doc, value, offset, length) == nullptr) return nullptr;
    return AppendAndPass(NewNode<CWaterMark>(), true, doc, type, offset, length, value);
  }
  return PassToParent(doc, type, offset, length, value);
}

std::unique_ptr<CTag> CSide::CreateEmpty() const {
  return NewNode<CSide>();
}

CTag* CSubPage::AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) {
  switch (type) {
    case TagEndOfSection: {
      // The end is kept as a leaf, since Write needs its offset to know where the page content
      // stops. AppendAndPass would not do: the leaf would answer with this subpage, while the next
      // tag has to go to the side.
      auto end = NewNode<CTag>();
      if (end == nullptr) return nullptr;
      end->InitTag(this, offset, length, LevelLeaf, 0);
      if (!AppendGrowing(std::move(end))) return nullptr;
      return Parent;
    }
    case TagSubpage:
      return AppendAndPass(NewNode<CHdr>(), true, doc, type, offset, length, value);
    case TagSubpageOrigin:
      return AppendAndPass(NewNode<COffset>(), true, doc, type, offset, length, value);
    case TagWatermarkHeader:
    case TagWatermarkFooter: {
      auto mark = NewNode<CWaterMark>();
      if (mark == nullptr) return nullptr;
      mark->Passive = 0;
      mark->Value = type == TagWatermarkHeader ? value : 0;
      CTag* entry = type == TagWatermarkHeader
                        ? RegisterWatermarkHeader(doc, value, offset, length)
                        : RegisterWatermarkFooter(doc, value, offset, length);
      if (entry == nullptr) return nullptr;
      return AppendAndPass(std::move(mark), true, doc, type, offset, length, value);
    }
    case TagSubpageProperties: {
      auto own = NewNode<CProperties>();
      if (own == nullptr) return nullptr;
      own->InitTag(nullptr, offset, length, LevelLeaf, 0);
      PrivateProperties = std::move(own);
      return AppendAndPass(NewNode<CProperties>(), true, doc, type, offset, length, value);
    }
    default:
      return PassToParent(doc, type, offset, length, value);
  }
}

std::unique_ptr<CTag> CSubPage::CreateEmpty() const {
  return NewNode<CSubPage>();
}

std::unique_ptr<CTag> CSubPage::Clone(CContainerTag* newParent) const {
  auto copy = CContainerTag::Clone(newParent);
  if (copy == nullptr) return nullptr;
  auto& subpage = static_cast<CSubPage&>(*copy);
  subpage.SubpageNumber = SubpageNumber;
  if (PrivateProperties != nullptr) {
    std::unique_ptr<CTag> properties = PrivateProperties->Clone(nullptr);
    if (properties == nullptr) return nullptr;
    subpage.PrivateProperties.reset(static_cast<CProperties*>(properties.release()));
  }
  return copy;
}

std::string CSubPage::GetName() const {
  char text[40];
  std::snprintf(text, sizeof text, "CSubPage (%d)", SubpageNumber);
  return text;
}

int CSubPage::Write(SortWriter& out) {
  if (out.SkipSubpage(*this)) return 1;
  const CTag* previous = nullptr;
  for (auto& child : Children) {
    if (child == nullptr) continue;
    if (previous != nullptr) {
      // The page content lies between the children and belongs to none.
      const int64_t from = previous->Offset + previous->DataSize(-1);
      // With an origin leaf at 120 of 32 bytes and the end leaf at 500, `from` is 152 and 348
      // bytes of content are copied. Children that touch leave no gap to copy.
      if (child->Offset > from && !out.CopyRange(from, child->Offset - from)) return 0;
    }
    if (!child->Write(out)) return 0;
    previous = child.get();
  }
  return 1;
}

// ---- the document ----

CSortDoc::CSortDoc(int sheetCount, int pagesPerSide, int sheetsPerBundle) {
  SheetCount = std::max(0, sheetCount);
  SheetsPerBundle = std::max(1, sheetsPerBundle);
  PagesPerSide = pagesPerSide;
  const int bundles = SheetCount / SheetsPerBundle;
  // The division drops a partial bundle and the extra one makes room for it: 100 sheets in bundles
  // of 8 give 12 full bundles and a capacity of 13.
  BundleCapacity = bundles + 1;
  Level = LevelDocument;
  GrowChildArray(bundles + 10);
  HeaderRegistry = NewNode<CContainerTag>(RegistryCapacity);
  FooterRegistry = NewNode<CContainerTag>(RegistryCapacity);
}

CTag* CSortDoc::AddTag(CSortDoc&, int32_t type, int64_t offset, int64_t length, int32_t value) {
  switch (type) {
    case TagJobHeader: {
      auto header = NewNode<CTag>();
      if (header == nullptr) return nullptr;
      header->InitTag(this, offset, length, LevelLeaf, 0);
      CTag* raw = header.get();
      if (!AppendGrowing(std::move(header)) || !AppendGrowing(nullptr)) return nullptr;
      return raw->AddTag(*this, type, offset, length, value);
    }
    case TagJobFooter:
      return AppendAndPass(NewNode<CJobFtr>(), true, *this, type, offset, length, value);
    case TagSheet:
    case TagPageHeader:
      return AppendAndPass(NewNode<CBundleList>(BundleCapacity, SheetsPerBundle), true, *this, type,
                           offset, length, value);
    case TagWatermarkHeader:
    case TagWatermarkFooter: {
      CTag* entry = type == TagWatermarkHeader
                        ? RegisterWatermarkHeader(*this, value, offset, length)
                        : RegisterWatermarkFooter(*this, value, offset, length);
      if (entry == nullptr) return nullptr;
      return AppendAndPass(NewNode<CWaterMark>(), true, *this, type, offset, length, value);
    }
    default:
      // The document is the root, so a tag that no case above takes has no further place to go and
      // the load fails.
      return nullptr;
  }
}

std::unique_ptr<CTag> CSortDoc::CreateEmpty() const {
  return NewNode<CSortDoc>();
}

std::unique_ptr<CTag> CSortDoc::Clone(CContainerTag* newParent) const {
  auto copy = CContainerTag::Clone(newParent);
  if (copy == nullptr) return nullptr;
  auto& doc = static_cast<CSortDoc&>(*copy);
  doc.SheetCount = SheetCount;
  doc.SheetsPerBundle = SheetsPerBundle;
  doc.PagesPerSide = PagesPerSide;
  doc.BundleCapacity = BundleCapacity;
  doc.ActiveWatermark = ActiveWatermark;
  return copy;
}

// Headers and footers register apart, so one id can stand in both with its own range.
CTag* RegisterWatermarkHeader(CSortDoc& doc, int32_t id, int64_t offset, int64_t length) {
  return Register(doc.HeaderRegistry.get(), doc, id, offset, length);
}

CTag* RegisterWatermarkFooter(CSortDoc& doc, int32_t id, int64_t offset, int64_t length) {
  return Register(doc.FooterRegistry.get(), doc, id, offset, length);
}

// ---- records read back ----

bool PageSetupRecordUsable(const PageSetupRecord& record) {
  return record.PagesPerSide >= -1 && record.PagesPerSide <= CellTableEntries &&
         record.Duplex >= 0 && record.Duplex <= 3;
}

const PageSetupRecord* LoadPageSetupRecord(CPSI& node, HANDLE data) {
  // A record once read is answered from the node, without touching the file; a failed read stores
  // nothing, so the next call tries again. The node keeps ownership of the record.
  if (node.SetupRecord != nullptr) return node.SetupRecord.get();
  PageSetupRecord record;
  if (!ReadLeafRecord(node, data, &record, sizeof record) || !PageSetupRecordUsable(record))
    return nullptr;
  node.SetupRecord = NewNode<PageSetupRecord>(record);
  return node.SetupRecord.get();
}

const SubpageProperties* LoadPropertiesRecord(CProperties& node, HANDLE data) {
  if (node.PropertiesRecord != nullptr) return node.PropertiesRecord.get();
  SubpageProperties record;
  if (!ReadLeafRecord(node, data, &record, sizeof record)) return nullptr;
  node.PropertiesRecord = NewNode<SubpageProperties>(record);
  return node.PropertiesRecord.get();
}

// Feeds the index records one by one to the current node, each AddTag naming the node for the next
// record. It reads one record ahead, because a tag's length is only known from the next position:
// 0, 120 and 152 give lengths 120, 32 and 0.
int LoadTagIndex(CSortDoc& doc, HANDLE index, HANDLE data) {
  if (!IsOpen(index) || !IsOpen(data)) return 0;
  const int64_t dataSize = TempFileSize(data);
  const int64_t indexSize = TempFileSize(index);
  // A torn last record means the index was cut short: the job is not whole.
  if (dataSize < 0 || indexSize < 0 || indexSize % static_cast<int64_t>(sizeof(TagRecord)) != 0)
    return 0;
  if (!SeekTempFile(index, 0)) return 0;
  auto usable = [&](const TagRecord& record) {
    return record.TagType >= 0 && record.TagType <= TagTypeLast &&
           static_cast<int64_t>(record.Position) <= dataSize;
  };

  TagRecord kept;
  DWORD count = sizeof kept;
  // An index without records has nothing to load and counts as success; a partial first record
  // fails.
  if (!ReadTempFile(index, &kept, &count)) return count == 0 ? 1 : 0;
  if (!usable(kept)) return 0;
  CTag* current = &doc;
  while (current != nullptr) {
    TagRecord next;
    count = sizeof next;
    const bool haveNext = ReadTempFile(index, &next, &count) != 0;
    if (!haveNext && count != 0) return 0;
    // Positions may repeat, as those of a sheet tag and its page header can, but must not go back,
    // or a length would turn negative.
    if (haveNext && (!usable(next) || next.Position < kept.Position)) return 0;
    const int64_t position = kept.Position;
    const int64_t length = haveNext ? static_cast<int64_t>(next.Position) - position : 0;
    current = current->AddTag(doc, kept.TagType, position, length, kept.Value);
    if (!haveNext) break;
    kept = next;
  }
  return current != nullptr ? 1 : 0;
}
