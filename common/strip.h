// The string packages: localised texts loaded from "strip/%s.sp" for the
// current language, found by 16-bit string id (package id << 8 | entry index)
// or by a text key PACKAGE_REFERENCE (strip.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>

// Registration bits: a package lives while any bit is set.
constexpr unsigned char SP_REGISTER_CLIENT = 1;
constexpr unsigned char SP_REGISTER_MENU = 4;
constexpr unsigned char SP_REGISTER_REQUIRED = 8;  // the engine's own: a missing file is fatal
constexpr unsigned char SP_REGISTER_ALL = 15;

constexpr int SP_LANGUAGE_COUNT = 10;
constexpr int SP_MAX_ENTRIES = 256;
constexpr int SP_LEET_ACTIVATION = 42;  // "sp_leet" at this value rewrites texts with digits

// One string entry: its flags and its reference name.
class cStrings {
public:
    cStrings();
    virtual ~cStrings();
    cStrings(const cStrings &) = delete;
    cStrings &operator=(const cStrings &) = delete;

    virtual void Clear();
    // Handles one entry line; false ends the entry.
    virtual bool UnderstandToken(int token, char *data);
    // Reads "{", the entry lines and "}"; false when a brace is missing.
    virtual bool Load(char *&file, int &size);

    void SetFlags(unsigned int newFlags) { flags = newFlags; }
    void SetReference(const char *newReference);
    unsigned int GetFlags() const { return flags; }
    const char *GetReference() const { return reference; }

protected:
    unsigned int flags;
    char *reference;
};

// An entry holding the text of the current language.
class cStringsSingle : public cStrings {
public:
    cStringsSingle();
    ~cStringsSingle() override;

    void Clear() override;
    bool UnderstandToken(int token, char *data) override;

    void SetText(const char *newText);
    const char *GetText() const { return text; }

private:
    char *text;
};

class cStringPackage {
public:
    explicit cStringPackage(const char *inName, unsigned char initID = 0, const char *initReference = nullptr);
    virtual ~cStringPackage();
    cStringPackage(const cStringPackage &) = delete;
    cStringPackage &operator=(const cStringPackage &) = delete;

    // Handles one package line; false ends the reading.
    virtual bool UnderstandToken(char *&file, int &size, int token, char *data);
    // The "VERSION 1" test and the token loop over a whole file text.
    virtual bool Load(char *file, int &size);

    unsigned char GetID() const { return id; }
    void SetID(unsigned char newID) { id = newID; }
    unsigned char GetRegistration() const { return registration; }
    void Register(unsigned char bits) { registration |= bits; }
    bool UnRegister(unsigned char bits);  // true when no bit is left
    const std::string &GetName() const { return name; }
    const char *GetReference() const { return reference; }
    void SetReference(const char *newReference);

protected:
    unsigned char id;
    unsigned char registration;
    std::string name;
    char *reference;
};

class cStringPackageSingle : public cStringPackage {
public:
    explicit cStringPackageSingle(const char *inName, unsigned char initID = 0, const char *initReference = nullptr);
    ~cStringPackageSingle() override;

    bool UnderstandToken(char *&file, int &size, int token, char *data) override;

    cStringsSingle *FindString(int index) { return &strings[index]; }
    cStringsSingle *FindString(char *key);
    int FindStringID(const char *key);  // entry index for the key, or -1

private:
    cStringsSingle strings[SP_MAX_ENTRIES];
    std::map<std::string, int> referenceTable;
};

// Owns the packages; the id registry points at the same ones.
extern std::map<std::string, std::unique_ptr<cStringPackageSingle>> VT2SP_ListByName;
extern std::map<unsigned char, cStringPackageSingle *> VT2SP_ListByID;

void VT2SP_Init();
// 1 when the package is (now) loaded; 0 when its file is missing and the
// bits do not hold SP_REGISTER_REQUIRED.
int VT2SP_Register(const char *name, unsigned char bits);
void VT2SP_Unload(unsigned char bits);
const char *VT2SP_GetStringText(unsigned short id);      // drops for an unregistered package
const char *VT2SP_GetStringTextString(const char *key);  // "" when nothing holds the key
void VT2SP_CheckForLanguageUpdates();
int VT2SP_GetStringID(const char *key);
cStringsSingle *VT2SP_GetString(unsigned short id);
cStringsSingle *VT2SP_GetString(const char *key);

// The typographic clean-up of texts: curly quotes, dashes and the ellipsis
// byte become plain characters, "?." loses its stop, tabs become blanks. The
// output may be the input when the ellipsis stays one character; otherwise it
// needs room for three times the input.
void VT2SP_FixTypography(const char *in, char *out, bool ellipsisAsThreeStops);
// Rewrites letters with digits while "sp_leet" holds SP_LEET_ACTIVATION.
void VT2SP_Leetify(char *text);
