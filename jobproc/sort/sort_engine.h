// The sort engine: reorders the tag tree of a recorded job so that, written
// in tree order, its sheets come out in the order the page layout asks for
// (booklets, cut and stack, covers, reversed sides or sheets), marks nodes
// with the values the playback regenerates page origins and page-set
// comments from, and moves and drops the blank sides inserted as padding.
#pragma once

#include <cstdint>

#include "interface/driver_devmode.h"
#include "jobproc/sort/sort_tags.h"

// An index map: where index i of n nodes goes (or, for a marking operation,
// its partner index).
using SortIndexMap = int (*)(int i, int n);
// A node operation on the i-th and j-th containers `depth` + 1 levels below
// `container`.
using SortNodeOperation = void (*)(CTag& container, int depth, int i, int j);

int MapReverse(int i, int n);
int MapSwapPairs(int i, int n);
int MapSwapPairsInFours(int i, int n);
int MapBooklet(int i, int n);
int MapShuffle(int i, int n);
int MapRotate1(int i, int n);
int MapRotate2(int i, int n);
int MapRotateBack1(int i, int n);
int MapReverseFirstHalf(int i, int n);
int MapReverseSecondHalf(int i, int n);
int MapFourCycle(int i, int n);

void OpSwap(CTag& container, int depth, int i, int j);
void OpCopyForward(CTag& container, int depth, int i, int j);
void OpCopyBackward(CTag& container, int depth, int i, int j);
void OpMarkMirror(CTag& container, int depth, int i, int j);
void OpMarkPlus(CTag& container, int depth, int i, int j);
void OpMarkPagesOne(CTag& container, int depth, int i, int j);
void OpMarkMinus(CTag& container, int depth, int i, int j);
void OpMarkOddPlus(CTag& container, int depth, int i, int j);
void OpMarkOddMinus(CTag& container, int depth, int i, int j);
void OpMarkQuarter(CTag& container, int depth, int i, int j);

// The i-th container `depth` + 1 levels below `container`, or none.
CTag* GetNodeAt(CTag& container, int depth, int i);
// Puts `node` into the i-th such position and answers the node it replaced;
// none (and `node` destroyed) when there is no i-th position.
std::unique_ptr<CTag> ReplaceNodeAt(CTag& container, int depth, int i, std::unique_ptr<CTag> node);
// Destroys the i-th such node, leaving its slot empty; nothing for a
// negative i.
void DeleteNodeAt(CTag& container, int depth, int i);
// Exchanges two nodes of the tree: each takes the other's slot and parent.
void ExchangeNodes(CTag* x, CTag* y);

class CSortEngine {
 public:
  explicit CSortEngine(CSortDoc& doc) : doc_(doc) {}
  // For every container at `levelA` in tree order, reorders (or marks) the
  // containers at `levelB` + 1 below it.
  void ApplyToAll(int levelA, int levelB, SortIndexMap map, SortNodeOperation operation);
  // The same for the first container at `levelA` only.
  void ApplyToFirst(int levelA, int levelB, SortIndexMap map, SortNodeOperation operation);
  // Walks the map's cycles over the containers `depth` + 1 levels below
  // `container`, each index once; a walk ends at an index outside the
  // range or already visited, so a map that is not a permutation of the
  // count still ends.
  void Permute(CTag& container, int depth, SortIndexMap map, SortNodeOperation operation);
  void RemovePage(int i) { RemoveNode(i, LevelPage - 1); }
  void RemoveNode(int i, int depth) { DeleteNodeAt(doc_, depth, i); }
  CSortDoc& Document() { return doc_; }

 private:
  CSortDoc& doc_;
};

// What the sort takes from the job besides its sort files and layout copy:
// the settings copy (none reads as all zero) and the insert kinds of the
// cover and of the trailing inserts.
struct SortEngineJob {
  SortJobContext* Job;
  const DriverDevmode* Settings;
  LONG CoverKind;
  LONG TrailerKind;
};

// Loads the job's index into a document of `sheetCount` sheets, runs the
// passes of its sort word and writes the document to `out`. 0 when the
// sort files are not open, the index cannot be loaded or a write fails:
// nothing of a job that could not be loaded is written.
int SortAndWriteJob(const SortEngineJob& job, int sheetCount, int pagesPerSide, SortWriter& out);
// The passes of the sort word on a loaded document (the load and the write
// of SortAndWriteJob left out).
void RunSortPasses(const SortEngineJob& job, CSortDoc& doc);

// 0 without a cover; 1 for a cover of one side, 2 for a duplex cover.
int GetCoverMode(const SortEngineJob& job, int sortMode);

// The blank-side pass of the sort mode.
void ArrangeBlankSides(const SortEngineJob& job, CSortDoc& doc, int sortMode);
void MoveBlankSides(CSortDoc& doc, HANDLE data, int state, int depth, int lowerBound, bool strict);
void RemoveBlankSheets(HANDLE data, CSortDoc& doc, int depth, bool spareFirst, bool spareLast);

bool IsBlankNode(HANDLE data, CTag* node);
bool HasKeptSubpage(CTag* node);
void MarkSubpagesDropped(HANDLE data, CTag* node, int32_t mark);
bool SamePaperRect(const LONG* a, const LONG* b);
// Copies the orientation block of the source setup into the target's
// (strict: only between the same paper); 1 or 0.
int MatchAndCopyPageSetup(HANDLE data, CPSI* source, CPSI* target, bool strict);

// Marks the first page of every bundle as opening a page set and its last
// as closing one, clearing every other mark; run after the last reordering
// pass so that a set is always opened before it is closed.
void MarkPageSets(CSortDoc& doc);
