// The generic grouped-text parser: named groups in braces holding key/value
// pairs and value lists, kept as a tree walkable in file order and in name
// order, its texts packed into chained zone chunks (genericparser2.cpp).
#pragma once

constexpr int GP2_POOL_SIZE = 10240;  // bytes of every chunk the parser creates

// One chunk of text memory; chunks are chained and freed together.
class CTextPool {
public:
    explicit CTextPool(int initSize = GP2_POOL_SIZE);
    ~CTextPool();
    CTextPool(const CTextPool &) = delete;
    CTextPool &operator=(const CTextPool &) = delete;

    CTextPool *GetNext() const { return mNext; }
    void SetNext(CTextPool *next) { mNext = next; }
    char *GetPool() const { return mPool; }
    int GetUsed() const { return mUsed; }

    // Copies the text behind the used bytes and returns the copy. Without
    // addNULL the next copy overwrites this one's terminator, so successive
    // writes form one text. When the chunk is full and poolPtr is given, a new
    // chunk (large enough for the text) is chained in and becomes *poolPtr;
    // without poolPtr a text that does not fit gives null.
    char *AllocText(const char *text, bool addNULL = true, CTextPool **poolPtr = nullptr);

private:
    char *mPool;
    CTextPool *mNext;
    int mSize;
    int mUsed;
};

void CleanTextPool(CTextPool *pool);

class CGPObject {
public:
    explicit CGPObject(const char *initName);

    const char *GetName() const { return mName; }
    CGPObject *GetNext() const { return mNext; }
    void SetNext(CGPObject *next) { mNext = next; }
    CGPObject *GetInOrderNext() const { return mInOrderNext; }
    void SetInOrderNext(CGPObject *next) { mInOrderNext = next; }
    CGPObject *GetInOrderPrevious() const { return mInOrderPrevious; }
    void SetInOrderPrevious(CGPObject *previous) { mInOrderPrevious = previous; }

    // Appends the text, wrapped in double quotes when it is empty or holds a
    // blank.
    bool WriteText(CTextPool **textPool, const char *text);

protected:
    const char *mName;
    CGPObject *mNext;
    CGPObject *mInOrderNext;
    CGPObject *mInOrderPrevious;
};

// A pair: the key is the object's name; the values are a chain of objects
// whose names are the value texts, in file order.
class CGPValue : public CGPObject {
public:
    explicit CGPValue(const char *initName, const char *initValue = nullptr);
    ~CGPValue();
    CGPValue(const CGPValue &) = delete;
    CGPValue &operator=(const CGPValue &) = delete;

    CGPValue *GetNext() const { return static_cast<CGPValue *>(mNext); }
    CGPValue *GetInOrderNext() const { return static_cast<CGPValue *>(mInOrderNext); }
    CGPValue *GetInOrderPrevious() const { return static_cast<CGPValue *>(mInOrderPrevious); }

    CGPValue *Duplicate(CTextPool **textPool = nullptr) const;
    bool IsList() const;
    const char *GetTopValue() const;  // null when the pair has no value
    CGPObject *GetList() const { return mList; }
    void AddValue(const char *newValue, CTextPool **textPool = nullptr);
    // Reads line tokens up to a "]"; false when the text ends first.
    bool Parse(char **dataPtr, CTextPool **textPool);
    bool Write(CTextPool **textPool, int depth);

private:
    CGPObject *mList;
    CGPObject *mLast;  // last value, for appending
};

class CGPGroup : public CGPObject {
public:
    explicit CGPGroup(const char *initName = "Top Level", CGPGroup *initParent = nullptr);
    ~CGPGroup();
    CGPGroup(const CGPGroup &) = delete;
    CGPGroup &operator=(const CGPGroup &) = delete;

    CGPGroup *GetParent() const { return mParent; }
    CGPGroup *GetNext() const { return static_cast<CGPGroup *>(mNext); }
    CGPGroup *GetInOrderNext() const { return static_cast<CGPGroup *>(mInOrderNext); }
    CGPGroup *GetInOrderPrevious() const { return static_cast<CGPGroup *>(mInOrderPrevious); }
    int GetNumSubGroups() const;
    int GetNumPairs() const;

    void Clean();
    CGPGroup *Duplicate(CTextPool **textPool = nullptr, CGPGroup *initParent = nullptr) const;
    void SetWriteable(bool writeable) { mWriteable = writeable; }

    CGPValue *GetPairs() const { return mPairs; }
    CGPValue *GetInOrderPairs() const { return mInOrderPairs; }
    CGPGroup *GetSubGroups() const { return mSubGroups; }
    CGPGroup *GetInOrderSubGroups() const { return mInOrderSubGroups; }

    // Texts are copied into the pool when one is given, else kept as given.
    CGPValue *AddPair(const char *name, const char *value, CTextPool **textPool = nullptr);
    void AddPair(CGPValue *newPair);
    CGPGroup *AddGroup(const char *name, CTextPool **textPool = nullptr);
    void AddGroup(CGPGroup *newGroup);

    // First match in file order, names compared without case; null when none.
    CGPGroup *FindSubGroup(const char *name) const;
    CGPValue *FindPair(const char *key) const;
    const char *FindPairValue(const char *key, const char *defaultVal) const;

    // Appends the object to the file-order list and links it into the
    // name-order list before the first greater name.
    static void SortObject(CGPObject *object, CGPObject **unsortedList, CGPObject **sortedList, CGPObject **lastObject);

    // True at a closing "}" and, for a group without parent, at the end of
    // the text; false when a group or list is left open.
    bool Parse(char **dataPtr, CTextPool **textPool);
    // Depth -1 writes the contents only, without the group's own lines.
    bool Write(CTextPool **textPool, int depth);

private:
    CGPValue *mPairs;
    CGPValue *mInOrderPairs;
    CGPValue *mCurrentPair;
    CGPGroup *mSubGroups;
    CGPGroup *mInOrderSubGroups;
    CGPGroup *mCurrentSubGroup;
    CGPGroup *mParent;
    bool mWriteable;
};

class CGenericParser2 {
public:
    CGenericParser2();
    ~CGenericParser2();
    CGenericParser2(const CGenericParser2 &) = delete;
    CGenericParser2 &operator=(const CGenericParser2 &) = delete;

    void SetWriteable(bool writeable) { mWriteable = writeable; }
    CGPGroup *GetBaseParseGroup() { return &mTopLevel; }

    // Later parses without cleanFirst add to the same tree and pool.
    bool Parse(char **dataPtr, bool cleanFirst = true, bool writeable = false);
    void Clean();
    bool Write(CTextPool *textPool);

private:
    CGPGroup mTopLevel;
    CTextPool *mTextPool;
    bool mWriteable;
};

// --- Flat interface; every function accepts a null object --------------------
void *GP_Parse(char **dataPtr, bool cleanFirst, bool writeable);
void GP_Clean(void *GP2);
void GP_Delete(void **GP2);
void *GP_GetBaseParseGroup(void *GP2);

const char *GPG_GetName(void *GPG);
void *GPG_GetNext(void *GPG);
void *GPG_GetInOrderNext(void *GPG);
void *GPG_GetInOrderPrevious(void *GPG);
void *GPG_GetPairs(void *GPG);
void *GPG_GetInOrderPairs(void *GPG);
void *GPG_GetSubGroups(void *GPG);
void *GPG_GetInOrderSubGroups(void *GPG);
void *GPG_FindSubGroup(void *GPG, const char *name);
void *GPG_FindPair(void *GPG, const char *key);
const char *GPG_FindPairValue(void *GPG, const char *key, const char *defaultVal);

const char *GPV_GetName(void *GPV);
void *GPV_GetNext(void *GPV);
void *GPV_GetInOrderNext(void *GPV);
void *GPV_GetInOrderPrevious(void *GPV);
bool GPV_IsList(void *GPV);
const char *GPV_GetTopValue(void *GPV);
void *GPV_GetList(void *GPV);
