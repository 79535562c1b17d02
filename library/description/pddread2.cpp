// The parse state of a description file and its list primitives: bounded
// texts, trimming, the name/translation split, the find-or-append lists and
// the line tokenizer the keyword handlers share.
#include <cstring>
#include <initializer_list>

#include "library/system/memblock.h"
#include "library/description/pdd_state.h"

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

template <typename Entry>
Entry* FindByName(const PddList<Entry>* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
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
  Entry** link = &list->head;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  ++list->count;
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
  list->count = 0;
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
