// The printer's 80 resident fonts as the tests expect them, row i being
// font number i: names, PCL XL name, typeface, and the resource's face,
// weight, italic flag, pitch-and-family byte and character set.
#pragma once

#include <cstdint>

namespace residentfonts {

// Gives the tests a fixed table to compare resident-font data against, held as plain constants
// with no code to run. Each row joins the names a font goes by with the attributes used to
// describe it, and these overlap without being derivable from one another: a style of "Regular"
// can go with weight 700 or with the italic flag set. Rows are filled by position, so the field
// order here and the value order in the table must change together; swapping two fields of the
// same type would still compile.
struct ExpectedFont {
  // Counts from 1 while the array counts from 0, so font n is at index n - 1: Number 36, Arial, is
  // kExpectedFonts[35].
  uint32_t Number;
  // Different in every row, unlike Face. It can carry words that Face drops: "Univers Medium" has
  // the face "Univers", and "Times Roman" has "Times".
  const char* FullName;
  // Not a safe source for weight or slant. Clarendon Condensed is "Regular" at weight 700, Coronet
  // is "Regular" with Italic 1, and slanted fonts may say "Italic", "Oblique" or "Book Oblique".
  const char* StyleName;
  // Exactly 16 characters in every row, with the family at the left, the style code at the right
  // and spaces between. The spaces are part of the name: "Arial" takes 5 characters, 9 spaces and
  // "It". Trimming or shifting them gives a different string. The code need not match the other
  // names, as CourierPS Italic ends in "Ob".
  const char* XLName;
  // Shared by the styles of a family and sometimes by several faces: Univers and Univers Condensed
  // are both 4148, Helvetica and Helvetica Narrow both 24580. It therefore cannot identify a font
  // by itself. Values reach 45358, too large for a signed 16-bit integer.
  uint32_t Typeface;
  // Together with Weight and Italic this picks out one row. Some weights have a face of their own,
  // such as "ITC Bookman Light" and "ITC Bookman Demi", instead of sharing one face.
  const char* Face;
  // On the Windows scale, where 400 is normal and 700 bold; the table also uses 300 for the Light
  // faces and 600 for the Demi faces.
  uint16_t Weight;
  // 1 for oblique fonts as well as italic ones, otherwise 0.
  uint8_t Italic;
  // The high four bits are the Windows family (1 roman, 2 swiss, 3 modern, 4 script). The low bit
  // is set for proportional fonts and clear for fixed pitch, so Courier is 0x30 and Arial 0x21.
  uint8_t PitchAndFamily;
  // Windows character set: 2 (symbol) for Symbol, Wingdings, SymbolPS and ITC Zapf Dingbats, and 0
  // (ANSI) for the rest.
  uint8_t CharSet;
};

// Keep the rows in Number order, without gaps, so that lookup by index holds. The explicit bound
// rejects an extra row at compile time, but a missing one would leave a zeroed entry with null
// name pointers at the end. Being inline, the table is one object however many test sources
// include it.
inline constexpr ExpectedFont kExpectedFonts[80] = {
    {1, "Courier", "Regular", "Courier         ", 4099, "Courier", 400, 0, 0x30, 0},
    {2, "Courier Italic", "Italic", "Courier       It", 4099, "Courier", 400, 1, 0x30, 0},
    {3, "Courier Bold", "Bold", "Courier       Bd", 4099, "Courier", 700, 0, 0x30, 0},
    {4, "Courier Bold Italic", "Bold Italic", "Courier     BdIt", 4099, "Courier", 700, 1, 0x30, 0},
    {5, "CG Times", "Regular", "CG Times        ", 4101, "CG Times", 400, 0, 0x11, 0},
    {6, "CG Times Italic", "Italic", "CG Times      It", 4101, "CG Times", 400, 1, 0x11, 0},
    {7, "CG Times Bold", "Bold", "CG Times      Bd", 4101, "CG Times", 700, 0, 0x11, 0},
    {8, "CG Times Bold Italic", "Bold Italic", "CG Times    BdIt", 4101, "CG Times", 700, 1, 0x11, 0},
    {9, "Univers Medium", "Regular", "Univers       Md", 4148, "Univers", 400, 0, 0x21, 0},
    {10, "Univers Medium Italic", "Italic", "Univers     MdIt", 4148, "Univers", 400, 1, 0x21, 0},
    {11, "Univers Bold", "Bold", "Univers       Bd", 4148, "Univers", 700, 0, 0x21, 0},
    {12, "Univers Bold Italic", "Bold Italic", "Univers     BdIt", 4148, "Univers", 700, 1, 0x21, 0},
    {13, "Univers Medium Condensed", "Regular", "Univers     CdMd", 4148, "Univers Condensed", 400, 0, 0x21, 0},
    {14, "Univers Medium Condensed Italic", "Italic", "Univers   CdMdIt", 4148, "Univers Condensed", 400, 1, 0x21, 0},
    {15, "Univers Bold Condensed", "Bold", "Univers     CdBd", 4148, "Univers Condensed", 700, 0, 0x21, 0},
    {16, "Univers Bold Condensed Italic", "Bold Italic", "Univers   CdBdIt", 4148, "Univers Condensed", 700, 1, 0x21, 0},
    {17, "Antique Olive", "Regular", "AntiqOlive      ", 4168, "Antique Olive", 400, 0, 0x21, 0},
    {18, "Antique Olive Italic", "Italic", "AntiqOlive    It", 4168, "Antique Olive", 400, 1, 0x21, 0},
    {19, "Antique Olive Bold", "Bold", "AntiqOlive    Bd", 4168, "Antique Olive", 700, 0, 0x21, 0},
    {20, "Albertus Medium", "Regular", "Albertus      Md", 4362, "Albertus Medium", 400, 0, 0x21, 0},
    {21, "Albertus Extra Bold", "Regular", "Albertus      Xb", 4362, "Albertus Extra Bold", 700, 0, 0x21, 0},
    {22, "Clarendon Condensed", "Regular", "Clarendon   CdBd", 4140, "Clarendon Condensed", 700, 0, 0x11, 0},
    {23, "Coronet", "Regular", "Coronet         ", 4116, "Coronet", 400, 1, 0x41, 0},
    {24, "Garamond Antiqua", "Regular", "Garamond Antiqua", 4197, "Garamond", 400, 0, 0x11, 0},
    {25, "Garamond Kursiv", "Italic", "Garamond    Krsv", 4197, "Garamond", 400, 1, 0x11, 0},
    {26, "Garamond Halbfett", "Bold", "Garamond     Hlb", 4197, "Garamond", 700, 0, 0x11, 0},
    {27, "Garamond Kursiv Halbfett", "Bold Italic", "Garamond KrsvHlb", 4197, "Garamond", 700, 1, 0x11, 0},
    {28, "Letter Gothic", "Regular", "LetterGothic    ", 4102, "Letter Gothic", 400, 0, 0x30, 0},
    {29, "Letter Gothic Italic", "Italic", "LetterGothic  It", 4102, "Letter Gothic", 400, 1, 0x30, 0},
    {30, "Letter Gothic Bold", "Bold", "LetterGothic  Bd", 4102, "Letter Gothic", 700, 0, 0x30, 0},
    {31, "Marigold", "Regular", "Marigold        ", 4297, "Marigold", 400, 0, 0x41, 0},
    {32, "CG Omega", "Regular", "CG Omega        ", 4113, "CG Omega", 400, 0, 0x21, 0},
    {33, "CG Omega Italic", "Italic", "CG Omega      It", 4113, "CG Omega", 400, 1, 0x21, 0},
    {34, "CG Omega Bold", "Bold", "CG Omega      Bd", 4113, "CG Omega", 700, 0, 0x21, 0},
    {35, "CG Omega Bold Italic", "Bold Italic", "CG Omega    BdIt", 4113, "CG Omega", 700, 1, 0x21, 0},
    {36, "Arial", "Regular", "Arial           ", 16602, "Arial", 400, 0, 0x21, 0},
    {37, "Arial Italic", "Italic", "Arial         It", 16602, "Arial", 400, 1, 0x21, 0},
    {38, "Arial Bold", "Bold", "Arial         Bd", 16602, "Arial", 700, 0, 0x21, 0},
    {39, "Arial Bold Italic", "Bold Italic", "Arial       BdIt", 16602, "Arial", 700, 1, 0x21, 0},
    {40, "Symbol", "Regular", "Symbol          ", 16686, "Symbol", 400, 0, 0x11, 2},
    {41, "Times New Roman", "Regular", "TimesNewRmn     ", 16901, "Times New Roman", 400, 0, 0x11, 0},
    {42, "Times New Roman Italic", "Italic", "TimesNewRmn   It", 16901, "Times New Roman", 400, 1, 0x11, 0},
    {43, "Times New Roman Bold", "Bold", "TimesNewRmn   Bd", 16901, "Times New Roman", 700, 0, 0x11, 0},
    {44, "Times New Roman Bold Italic", "Bold Italic", "TimesNewRmn BdIt", 16901, "Times New Roman", 700, 1, 0x11, 0},
    {45, "Wingdings", "Regular", "Wingdings       ", 31402, "Wingdings", 400, 0, 0x21, 2},
    {46, "Helvetica", "Regular", "Helvetica       ", 24580, "Helvetica", 400, 0, 0x21, 0},
    {47, "Helvetica Oblique", "Oblique", "Helvetica     Ob", 24580, "Helvetica", 400, 1, 0x21, 0},
    {48, "Helvetica Bold", "Bold", "Helvetica     Bd", 24580, "Helvetica", 700, 0, 0x21, 0},
    {49, "Helvetica Bold Oblique", "Bold Oblique", "Helvetica   BdOb", 24580, "Helvetica", 700, 1, 0x21, 0},
    {50, "Helvetica Narrow", "Regular", "Helvetica     Nr", 24580, "Helvetica Narrow", 400, 0, 0x21, 0},
    {51, "Helvetica Narrow Oblique", "Oblique", "Helvetica   NrOb", 24580, "Helvetica Narrow", 400, 1, 0x21, 0},
    {52, "Helvetica Narrow Bold", "Bold", "Helvetica   NrBd", 24580, "Helvetica Narrow", 700, 0, 0x21, 0},
    {53, "Helvetica Narrow Bold Oblique", "Bold Oblique", "Helvetica NrBdOb", 24580, "Helvetica Narrow", 700, 1, 0x21, 0},
    {54, "Palatino", "Roman", "Palatino     Rmn", 24591, "Palatino", 400, 0, 0x11, 0},
    {55, "Palatino Italic", "Italic", "Palatino      It", 24591, "Palatino", 400, 1, 0x11, 0},
    {56, "Palatino Bold", "Bold", "Palatino      Bd", 24591, "Palatino", 700, 0, 0x11, 0},
    {57, "Palatino Bold Italic", "Bold Italic", "Palatino    BdIt", 24591, "Palatino", 700, 1, 0x11, 0},
    {58, "ITC Avant Garde Gothic Book", "Book", "ITCAvantGard  Bk", 24607, "ITC Avant Garde Gothic", 400, 0, 0x21, 0},
    {59, "ITC Avant Garde Gothic Book Italic", "Book Oblique", "ITCAvantGardBkOb", 24607, "ITC Avant Garde Gothic", 400, 1, 0x21, 0},
    {60, "ITC Avant Garde Gothic Demi", "Regular", "ITCAvantGard  Db", 24607, "ITC Avant Garde Gothic Demi", 600, 0, 0x21, 0},
    {61, "ITC Avant Garde Gothic Demi Italic", "Italic", "ITCAvantGardDbOb", 24607, "ITC Avant Garde Gothic Demi", 600, 1, 0x21, 0},
    {62, "ITC Bookman Light", "Regular", "ITCBookman    Lt", 24623, "ITC Bookman Light", 300, 0, 0x11, 0},
    {63, "ITC Bookman Light Italic", "Italic", "ITCBookman  LtIt", 24623, "ITC Bookman Light", 300, 1, 0x11, 0},
    {64, "ITC Bookman Demi", "Regular", "ITCBookman    Db", 24623, "ITC Bookman Demi", 600, 0, 0x11, 0},
    {65, "ITC Bookman Demi Italic", "Italic", "ITCBookman  DbIt", 24623, "ITC Bookman Demi", 600, 1, 0x11, 0},
    {66, "New Century Schoolbook", "Regular", "NwCentSchlbk Rmn", 24703, "New Century Schoolbook", 400, 0, 0x11, 0},
    {67, "New Century Schoolbook Italic", "Italic", "NwCentSchlbk  It", 24703, "New Century Schoolbook", 400, 1, 0x11, 0},
    {68, "New Century Schoolbook Bold", "Bold", "NwCentSchlbk  Bd", 24703, "New Century Schoolbook", 700, 0, 0x11, 0},
    {69, "New Century Schoolbook Bold Italic", "Bold Italic", "NwCentSchlbkBdIt", 24703, "New Century Schoolbook", 700, 1, 0x11, 0},
    {70, "Times Roman", "Roman", "Times        Rmn", 25093, "Times", 400, 0, 0x11, 0},
    {71, "Times Italic", "Italic", "Times         It", 25093, "Times", 400, 1, 0x11, 0},
    {72, "Times Bold", "Bold", "Times         Bd", 25093, "Times", 700, 0, 0x11, 0},
    {73, "Times Bold Italic", "Bold Italic", "Times       BdIt", 25093, "Times", 700, 1, 0x11, 0},
    {74, "ITC Zapf Chancery Medium Italic", "Medium Italic", "ZapfChanceryMdIt", 45099, "ITC Zapf Chancery", 400, 1, 0x41, 0},
    {75, "SymbolPS", "Regular", "SymbolPS        ", 45358, "SymbolPS", 400, 0, 0x11, 2},
    {76, "ITC Zapf Dingbats", "Regular", "ZapfDingbats    ", 45101, "ITC Zapf Dingbats", 400, 0, 0x11, 2},
    {77, "CourierPS", "Regular", "CourierPS       ", 24579, "CourierPS", 400, 0, 0x30, 0},
    {78, "CourierPS Italic", "Italic", "CourierPS     Ob", 24579, "CourierPS", 400, 1, 0x30, 0},
    {79, "CourierPS Bold", "Bold", "CourierPS     Bd", 24579, "CourierPS", 700, 0, 0x30, 0},
    {80, "CourierPS Bold Italic", "Bold Italic", "CourierPS   BdOb", 24579, "CourierPS", 700, 1, 0x30, 0},
};

}  // namespace residentfonts
