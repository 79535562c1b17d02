// The parse state of a description file and its list primitives: bounded
// texts, trimming, the name/translation split, the find-or-append lists and
// the line tokenizer the keyword handlers share.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "library/description/pdd_state.h"
#include "library/system/memblock.h"

namespace {

constexpr const char* kSource = "pddread2";

bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The number of bytes SetPddText keeps of a text: up to the first CR or LF,
// at most the capacity.
size_t StoredLength(const char* text) {
  size_t length = 0;
  while (length < static_cast<size_t>(kPddTextCapacity) && text[length] != '\0' &&
         text[length] != '\r' && text[length] != '\n') {
    ++length;
  }
  return length;
}

// Names compare as they are stored, so a name longer than a bounded text
// still finds the entry it created instead of adding one per line.
bool SameName(const PddText& stored, const char* name) {
  const size_t length = StoredLength(name);
  return stored.length >= 0 && static_cast<size_t>(stored.length) == length &&
         std::memcmp(stored.text, name, length) == 0;
}

uint64_t NameHash(const char* name) {
  return PddHashBytes(name, StoredLength(name));
}

template <typename Entry>
Entry* FindByName(const PddList<Entry>* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  if (PddIndexCovers(list->index, list->count)) {
    return static_cast<Entry*>(PddIndexFind(list->index, NameHash(name), [&](void* entry) {
      return SameName(static_cast<Entry*>(entry)->name, name);
    }));
  }
  for (Entry* entry = list->head; entry != nullptr; entry = entry->next) {
    if (SameName(entry->name, name)) return entry;
  }
  return nullptr;
}

// A new zero-filled entry with its name, linked at the end of the list.
template <typename Entry>
Entry* AppendEntry(PddList<Entry>* list, const char* name) {
  auto* entry = static_cast<Entry*>(AllocLockedBlock(sizeof(Entry)));
  if (entry == nullptr) return nullptr;
  SetPddText(&entry->name, name);
  // From the last entry known; a list linked some other way is still walked
  // to its end.
  Entry** link = list->tail != nullptr ? &list->tail->next : &list->head;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  list->tail = entry;
  const bool indexed = PddIndexCovers(list->index, list->count) || list->count == 0;
  ++list->count;
  if (indexed) PddIndexInsert(&list->index, NameHash(name), entry);
  return entry;
}

// Find-or-append with the translation rule: a translation given later fills
// in an entry that has none yet, and never replaces one.
template <typename Entry>
Entry* AddNamed(char* name, PddList<Entry>* list) {
  if (name == nullptr || list == nullptr) return nullptr;
  const char* translation = SplitTranslation(name);
  Entry* entry = FindByName(list, name);
  if (entry == nullptr) entry = AppendEntry(list, name);
  if (entry != nullptr && translation != nullptr && entry->translation.length == 0) {
    SetPddText(&entry->translation, translation);
  }
  return entry;
}

template <typename Entry>
void FreeList(PddList<Entry>* list) {
  for (Entry* entry = list->head; entry != nullptr;) {
    Entry* next = entry->next;
    FreeLockedBlock(entry);
    entry = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
  PddIndexFree(&list->index);
  list->index.unusable = false;
}

void FreeOptionList(PddList<PddOptionEntry>* list, bool matrices) {
  for (PddOptionEntry* entry = list->head; entry != nullptr; entry = entry->next) {
    if (matrices && entry->attached != nullptr) {
      FreeLockedBlock(static_cast<PddMatrixRecord*>(entry->attached)->cells);
    }
    entry->attached = FreeLockedBlock(entry->attached);
  }
  FreeList(list);
}

// Cuts an orientation suffix off a page name: 0 none, 1 portrait, 2
// landscape, -1 a suffix that is neither.
int CutOrientation(char* name) {
  char* dot = std::strchr(name, '.');
  if (dot == nullptr) return 0;
  *dot = '\0';
  char suffix[5] = {};
  std::strncpy(suffix, dot + 1, 4);
  for (char& c : suffix) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (std::strcmp(suffix, "port") == 0) return 1;
  if (std::strcmp(suffix, "land") == 0) return 2;
  return -1;
}

// The translation goes first, so a dot inside it ("A4/A4 2.5 mm") is never
// taken for an orientation suffix.
PddPageSizeEntry* PageSizeLookup(PddParseState* state, char* name, int* orientation, bool add) {
  if (state == nullptr || name == nullptr) return nullptr;
  char* translation = SplitTranslation(name);
  if (orientation != nullptr) {
    *orientation = CutOrientation(name);
    if (*orientation < 0) {
      *orientation = 0;
      return nullptr;
    }
  }
  PddPageSizeEntry* entry = FindByName(&state->pageSizes, name);
  if (!add) return entry;
  if (entry == nullptr) entry = AppendEntry(&state->pageSizes, name);
  if (entry != nullptr && translation != nullptr && entry->translation.length == 0) {
    SetPddText(&entry->translation, translation);
  }
  return entry;
}

}  // namespace

uint64_t PddHashBytes(const void* data, size_t size) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash ^ (hash >> 32);
}

bool PddIndexInsert(PddListIndex* index, uint64_t hash, void* entry) {
  if (index == nullptr || entry == nullptr || index->unusable) return false;
  // Kept at most half full, so a probe ends soon.
  if (static_cast<uint64_t>(index->covered + 1) * 2 > index->capacity) {
    const uint64_t capacity = index->capacity == 0 ? 16 : uint64_t{index->capacity} * 2;
    auto* slots =
        capacity <= (uint64_t{1} << 30)
            ? static_cast<PddListIndex::Slot*>(std::calloc(capacity, sizeof(PddListIndex::Slot)))
            : nullptr;
    if (slots == nullptr) {
      PddIndexFree(index);
      index->unusable = true;
      return false;
    }
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    for (uint32_t i = 0; i < index->capacity; ++i) {
      const PddListIndex::Slot& old = index->slots[i];
      if (old.entry == nullptr) continue;
      uint32_t at = static_cast<uint32_t>(old.hash) & mask;
      while (slots[at].entry != nullptr) at = (at + 1) & mask;
      slots[at] = old;
    }
    std::free(index->slots);
    index->slots = slots;
    index->capacity = static_cast<uint32_t>(capacity);
  }
  const uint32_t mask = index->capacity - 1;
  uint32_t at = static_cast<uint32_t>(hash) & mask;
  while (index->slots[at].entry != nullptr) at = (at + 1) & mask;
  index->slots[at] = {hash, entry};
  ++index->covered;
  return true;
}

void PddIndexFree(PddListIndex* index) {
  if (index == nullptr) return;
  std::free(index->slots);
  index->slots = nullptr;
  index->capacity = 0;
  index->covered = 0;
}

// A new zero-filled parse state that knows its own handle and its owner.
HGLOBAL NewParseState(HANDLE owner) {
  HGLOBAL handle = GlobalAlloc(GHND, sizeof(PddParseState));
  if (handle == nullptr) return nullptr;
  auto* state = static_cast<PddParseState*>(GlobalLock(handle));
  if (state == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  state->ownHandle = handle;
  state->owner = owner;
  state->readAhead.cursor = -1;
  GlobalUnlock(handle);
  return handle;
}

// Frees the state with every list, entry and attached block.
void DeleteParseState(HGLOBAL handle) {
  if (handle == nullptr) return;
  auto* state = static_cast<PddParseState*>(GlobalLock(handle));
  if (state == nullptr) {
    ReportParseError(nullptr, kPddErrorMemory, kSource, __LINE__);
    return;
  }
  ResetReadAhead(&state->readAhead);
  PddIndexFree(&state->pagePixelIndex);
  FreeList(&state->resolutions);
  FreeList(&state->pageSizes);
  FreeList(&state->environment);
  FreeOptionList(&state->driverDithers, true);
  for (PddList<PddOptionEntry>* list :
       {&state->inputSlots, &state->outputBins, &state->mediaTypes, &state->fontMappings,
        &state->downloadMethods, &state->insertSheetCodes, &state->pagePixels, &state->colorMaps,
        &state->printerDithers, &state->colorSpaces}) {
    FreeOptionList(list, false);
  }
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// Stores up to 120 bytes of a text, cut at its first CR or LF.
void SetPddText(PddText* target, const char* text) {
  if (target == nullptr) return;
  std::memset(target->text, 0, sizeof(target->text));
  const size_t length = text != nullptr ? StoredLength(text) : 0;
  if (length > 0) std::memcpy(target->text, text, length);
  target->length = static_cast<int16_t>(length);
}

char* TrimUnquote(char* text) {
  if (text == nullptr) return nullptr;
  while (IsBlankOrLineEnd(*text)) ++text;
  if (*text == '\0') return nullptr;
  size_t length = std::strlen(text);
  while (length > 0 && IsBlankOrLineEnd(text[length - 1])) --length;
  text[length] = '\0';
  if (*text == '"') {
    ++text;
    --length;
    if (length > 0 && text[length - 1] == '"') text[--length] = '\0';
  }
  return text;
}

// Cuts "name/translation" at its first slash; the translation trimmed and
// unquoted, null when there is none.
char* SplitTranslation(char* text) {
  if (text == nullptr) return nullptr;
  char* slash = std::strchr(text, '/');
  if (slash == nullptr) return nullptr;
  *slash = '\0';
  char* translation = TrimUnquote(slash + 1);
  return (translation != nullptr && *translation != '\0') ? translation : nullptr;
}

PddOptionEntry* AddOption(char* name, PddList<PddOptionEntry>* list) {
  return AddNamed(name, list);
}

PddOptionEntry* FindOption(PddList<PddOptionEntry>* list, const char* name) {
  return FindByName(list, name);
}

PddPageSizeEntry* AddPageSize(PddParseState* state, char* name, int* orientation) {
  return PageSizeLookup(state, name, orientation, true);
}

PddPageSizeEntry* FindPageSize(PddParseState* state, char* name, int* orientation) {
  return PageSizeLookup(state, name, orientation, false);
}

PddResolutionEntry* AddResolution(char* name, PddList<PddResolutionEntry>* list) {
  return AddNamed(name, list);
}

PddResolutionEntry* FindResolution(PddList<PddResolutionEntry>* list, const char* name) {
  return FindByName(list, name);
}

PddEnvironmentEntry* AddEnvironmentEntry(PddParseState* state, const char* name) {
  if (state == nullptr || name == nullptr) return nullptr;
  PddEnvironmentEntry* entry = FindByName(&state->environment, name);
  return entry != nullptr ? entry : AppendEntry(&state->environment, name);
}

PddEnvironmentEntry* FindEnvironmentEntry(PddParseState* state, const char* name) {
  return state != nullptr ? FindByName(&state->environment, name) : nullptr;
}

char* PddNextToken(PddParseState* state, const char* delimiters) {
  if (state == nullptr || state->tokenCursor == nullptr || delimiters == nullptr) return nullptr;
  char* p = state->tokenCursor;
  while (*p != '\0' && std::strchr(delimiters, *p) != nullptr) ++p;
  if (*p == '\0') {
    state->tokenCursor = nullptr;
    return nullptr;
  }
  char* token = p;
  while (*p != '\0' && std::strchr(delimiters, *p) == nullptr) ++p;
  if (*p == '\0') {
    state->tokenCursor = nullptr;
  } else {
    *p = '\0';
    state->tokenCursor = p + 1;
  }
  return token;
}

char* PddRestOfLine(PddParseState* state) {
  if (state == nullptr || state->tokenCursor == nullptr || *state->tokenCursor == '\0') {
    return nullptr;
  }
  return state->tokenCursor;
}

char* PddNextWord(char** cursor) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  char* p = *cursor;
  if (p == nullptr) return nullptr;
  while (*p != '\0' && white(*p)) ++p;
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* word = p;
  while (*p != '\0' && !white(*p)) ++p;
  if (*p == '\0') {
    *cursor = nullptr;
  } else {
    *p = '\0';
    *cursor = p + 1;
  }
  return word;
}
