// The Phrasel text package: entries keyed FILEREF_REFERENCE with their text
// and flags, parsed from ".str" lines (phrasel_ingame.cpp); PX_ functions
// (phrasel_interface.cpp) drive it through TheStringPackage.
#pragma once

#include <map>
#include <string>
#include <vector>

struct PX_Entry_s {
    std::string text;
    std::string debugText;  // "[" text "]"
    int flags;
};

class CPhraselPackage {
public:
    CPhraselPackage() { Clear(true); }

    // Drops the entries and the end flag; with chopAll also the flag names.
    void Clear(bool chopAll);
    // Names the file being parsed: its reference, language and debug flag.
    void SetupNewFileParse(const char *file, int debug);
    // Parses one line; the error text (for the whole file) or null.
    const char *ParseLine(char *line);
    bool EndMarkerFound() const { return endMarkerFound; }

    const PX_Entry_s *Find(const std::string &key) const;
    int FlagCount() const { return static_cast<int>(flagNames.size()); }
    const char *FlagName(int index) const;
    int FlagMask(const std::string &name) const;

private:
    void SetString(const std::string &key, const char *text, bool english);
    void AddFlagReference(const std::string &key, const std::string &flag);
    std::string CurrentKey() const { return currentFileRef + "_" + currentEntryRef; }
    const char *ParseLanguageLine(char *line);

    int endMarkerFound;
    std::string currentEntryRef;
    std::string currentEntryEnglish;
    std::string currentFileRef;
    std::string loadingLanguage;
    int loadingEnglish;
    std::map<std::string, PX_Entry_s> entries;
    int loadDebug;
    std::vector<std::string> flagNames;
    std::map<std::string, int> flagMasks;
};

extern CPhraselPackage TheStringPackage;

// Splits the text into lines of at most size - 1 characters: a line ends at a
// line feed, the line breaks after it are skipped, trailing white space and a
// "//" comment outside quotes are cut. Returns false at the end of the text.
bool PX_ReadLine(const char *&text, char *line, int size);
