// The tree of tag objects that a recorded job's sort index is loaded into:
// the document, its bundles, sheets, pages (sides of a sheet), the halves of
// a side, the subpages placed on them and leaves that stand for byte ranges
// of the sort data file. The sort engine reorders and marks the tree; writing
// it copies the byte ranges in tree order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/render/layout/layout_state.h"
#include "jobproc/sort/sort_files.h"

class CTag;
class CContainerTag;
class CSortDoc;
class CPSI;
class COffset;
class CWaterMark;
class CJobFtr;
class CSubPage;

// Depth classes of the tree.
enum TagLevel : int32_t {
  LevelDocument = 0,
  LevelBundleList = 1,
  LevelSheetList = 2,
  LevelSheet = 3,
  LevelPage = 4,
  LevelSideList = 5,
  LevelSide = 6,
  LevelSubpage = 7,
  LevelLeaf = 9,
};

// Where a tree is written. Leaves that regenerate their output on playback
// (setup, origin, watermark, job footer) come through their own entries;
// on their own they copy their bytes like any other leaf.
class SortWriter {
 public:
  virtual ~SortWriter() = default;
  // Copies `length` bytes of the data file from `offset`; 1 or 0.
  virtual int CopyRange(int64_t offset, int64_t length) = 0;
  virtual int WriteSetup(CPSI& node);
  virtual int WriteOrigin(COffset& node);
  virtual int WriteWatermark(CWaterMark& node);
  virtual int WriteJobFooter(CJobFtr& node);
  // Whether a subpage is left out of the output; none is by default.
  virtual bool SkipSubpage(CSubPage&) { return false; }
};

// A writer that copies byte ranges of a data file to an output function,
// each range checked against the file's size and read whole.
class SortDataCopier : public SortWriter {
 public:
  SortDataCopier(HANDLE data, SortOutputFunction output, void* sink)
      : data_(data), output_(output), sink_(sink) {}
  int CopyRange(int64_t offset, int64_t length) override;

 private:
  HANDLE data_;
  SortOutputFunction output_;
  void* sink_;
};

class CTag {
 public:
  CTag() = default;
  virtual ~CTag() = default;
  CTag(const CTag&) = delete;
  CTag& operator=(const CTag&) = delete;

  // The node that takes the next record, or none when the load must stop.
  virtual CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value);
  virtual bool IndexOf(const CTag* target, int depth, int& counter) const;
  virtual int CountAt(int depth, bool containersOnly) const;
  // The bytes of all leaves `depth` levels below; a negative depth counts
  // every leaf below.
  virtual int64_t DataSize(int depth) const;
  virtual std::unique_ptr<CTag> Clone(CContainerTag* newParent) const;
  virtual std::unique_ptr<CTag> CreateEmpty() const;
  virtual int32_t GetValue() const { return Value; }
  virtual CTag* SetValue(int32_t value) {
    Value = value;
    return this;
  }
  virtual std::string GetName() const { return "CTag"; }
  virtual int Write(SortWriter& out);
  // Looks for the index-th container at depth + 1 below this node (found
  // when `index` is negative afterwards). Without `swap` the found node is
  // answered; with it, the node in *swap takes the found node's slot and
  // the found node is handed back in *swap (and answered).
  virtual CTag* NodeAt(int depth, int& index, std::unique_ptr<CTag>* swap);

  void InitTag(CContainerTag* parent, int64_t offset, int64_t length, int32_t level, int32_t value);
  // Climbs n - k parents; none when the chain ends first.
  CTag* GetAncestor(int n, int k);

  int64_t Offset = 0;
  int64_t Length = 0;
  CContainerTag* Parent = nullptr;
  int32_t Level = LevelLeaf;
  int32_t Value = 0;

 protected:
  // The scalar fields of this node into a fresh copy under `newParent`.
  void CopyBaseInto(CTag& copy, CContainerTag* newParent) const;
};

// A page setup record's leaf; the record is read from the data file on
// first use.
class CPSI : public CTag {
 public:
  std::string GetName() const override { return "CPSI"; }
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  int Write(SortWriter& out) override { return out.WriteSetup(*this); }
  std::unique_ptr<PageSetupRecord> SetupRecord;
};

class CProperties : public CTag {
 public:
  std::string GetName() const override { return "CProperties"; }
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  int Write(SortWriter&) override { return 1; }
  std::unique_ptr<SubpageProperties> PropertiesRecord;
};

class CHdr : public CTag {
 public:
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::string GetName() const override { return "CHdr"; }
  std::unique_ptr<CTag> CreateEmpty() const override;
};

class COffset : public CTag {
 public:
  std::string GetName() const override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  int Write(SortWriter& out) override { return out.WriteOrigin(*this); }
  // The cell the page was recorded in and the one it is played back in.
  int32_t RecordedCell = 0;
  int32_t CurrentCell = 0;
};

class CWaterMark : public CTag {
 public:
  bool IndexOf(const CTag*, int, int&) const override { return false; }
  std::string GetName() const override { return "CWaterMark"; }
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  int Write(SortWriter& out) override { return out.WriteWatermark(*this); }
  int32_t Passive = 1;  // 0 inside a subpage
};

class CJobFtr : public CTag {
 public:
  bool IndexOf(const CTag*, int, int&) const override { return false; }
  std::string GetName() const override { return "CJobFtr"; }
  std::unique_ptr<CTag> CreateEmpty() const override;
  int Write(SortWriter& out) override { return out.WriteJobFooter(*this); }
};

class CContainerTag : public CTag {
 public:
  CContainerTag() = default;
  explicit CContainerTag(int capacity) { GrowChildArray(capacity); }

  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  bool IndexOf(const CTag* target, int depth, int& counter) const override;
  int CountAt(int depth, bool containersOnly) const override;
  int64_t DataSize(int depth) const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::string GetName() const override { return "CContainerTag"; }
  int Write(SortWriter& out) override;
  CTag* NodeAt(int depth, int& index, std::unique_ptr<CTag>* swap) override;

  int32_t Capacity() const { return static_cast<int32_t>(Children.size()); }
  // Stores `child` (an empty one too) at slot Count; false when full or
  // when `child` is none and an empty slot was not asked for.
  bool AppendChild(std::unique_ptr<CTag> child);
  // Appends, growing a full array by four slots first.
  bool AppendGrowing(std::unique_ptr<CTag> child);
  // Stores at `index` below Capacity; otherwise the child is destroyed and
  // none answered.
  CTag* SetChild(int index, std::unique_ptr<CTag> child);
  CTag* GetChild(int index) const;
  // Grows the array to `n` slots when it has fewer; false when the memory
  // cannot be had (the old array stays).
  bool GrowChildArray(int n);

  std::vector<std::unique_ptr<CTag>> Children;
  int32_t Count = 0;

 protected:
  // Appends a new node made for the record under this container and passes
  // the record on to it; none when it cannot be stored.
  CTag* AppendAndPass(std::unique_ptr<CTag> node, bool grow, CSortDoc& doc, int32_t type,
                      int64_t offset, int64_t length, int32_t value);
  // Parent's AddTag, or none without a parent.
  CTag* PassToParent(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value);
  void CloneChildrenInto(CContainerTag& copy) const;
};

class CBundleList : public CContainerTag {
 public:
  CBundleList() { Level = LevelBundleList; }
  CBundleList(int capacity, int sheetsPerBundle)
      : CContainerTag(capacity), SheetsPerBundle(sheetsPerBundle) {
    Level = LevelBundleList;
  }
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  std::string GetName() const override { return "CBundleList"; }
  int32_t SheetsPerBundle = 1;
};

class CSheetList : public CContainerTag {
 public:
  CSheetList() { Level = LevelSheetList; }
  explicit CSheetList(int capacity) : CContainerTag(capacity) { Level = LevelSheetList; }
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::string GetName() const override { return "CSheetList"; }
};

class CSheet : public CContainerTag {
 public:
  CSheet() : CContainerTag(2) { Level = LevelSheet; }
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::string GetName() const override { return "CSheet"; }
};

class CPage : public CContainerTag {
 public:
  CPage() : CContainerTag(5) { Level = LevelPage; }
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  std::string GetName() const override { return "CPage"; }
  std::unique_ptr<CPSI> PrivateSetup;
  // Page-set comment marks of the playback: 0x1 opens a set here (the first
  // front side of a bundle), 0x2 closes one (its last back side).
  int32_t SetFlags = 0;
};

class CSideList : public CContainerTag {
 public:
  CSideList() : CContainerTag(2) { Level = LevelSideList; }
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::string GetName() const override { return "CSideList"; }
};

class CSide : public CContainerTag {
 public:
  CSide() { Level = LevelSide; }
  explicit CSide(int capacity) : CContainerTag(capacity) { Level = LevelSide; }
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::string GetName() const override { return "CSide"; }
  // Slots of a half side for the job's pages per side (slot 0 stays empty).
  static int SlotsFor(int pagesPerSide);
};

class CSubPage : public CContainerTag {
 public:
  CSubPage() : CContainerTag(6) { Level = LevelSubpage; }
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  std::string GetName() const override;
  // Also copies the page content between its children.
  int Write(SortWriter& out) override;
  int32_t SubpageNumber = 0;
  std::unique_ptr<CProperties> PrivateProperties;
};

class CSortDoc : public CContainerTag {
 public:
  CSortDoc() : CSortDoc(0, -1, 1) {}
  CSortDoc(int sheetCount, int pagesPerSide, int sheetsPerBundle);
  CTag* AddTag(CSortDoc& doc, int32_t type, int64_t offset, int64_t length, int32_t value) override;
  std::unique_ptr<CTag> CreateEmpty() const override;
  std::unique_ptr<CTag> Clone(CContainerTag* newParent) const override;
  std::string GetName() const override { return "CSortDoc"; }

  int32_t SheetCount = 0;
  int32_t SheetsPerBundle = 1;
  int32_t PagesPerSide = -1;
  int32_t BundleCapacity = 1;
  int32_t ActiveWatermark = 0;
  std::unique_ptr<CContainerTag> HeaderRegistry;
  std::unique_ptr<CContainerTag> FooterRegistry;
};

// The entry of watermark `id` in the document's header or footer registry,
// found or added for (offset, length); none when it cannot be added.
CTag* RegisterWatermarkHeader(CSortDoc& doc, int32_t id, int64_t offset, int64_t length);
CTag* RegisterWatermarkFooter(CSortDoc& doc, int32_t id, int64_t offset, int64_t length);

// The leaf's record, read from `data` at its offset on first use; none when
// the leaf's range cannot hold it, the read is short or the record's values
// do not fit the tables they index. Without a data file only a cached
// record is answered.
const PageSetupRecord* LoadPageSetupRecord(CPSI& node, HANDLE data);
const SubpageProperties* LoadPropertiesRecord(CProperties& node, HANDLE data);
// Whether a setup record's pages per side and duplex fit the cell and side
// tables they index.
bool PageSetupRecordUsable(const PageSetupRecord& record);

// Loads the index file into `doc`, each record checked against the data
// file (positions in order and inside it, known types, whole records);
// 1 or 0.
int LoadTagIndex(CSortDoc& doc, HANDLE index, HANDLE data);
