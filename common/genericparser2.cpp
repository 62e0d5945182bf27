// The generic grouped-text parser: its tokenizer, the text pool chunks, the
// tree of groups, pairs and values with its file-order and name-order links,
// the writer and the flat C-style interface.
#include <cstring>

#include "common/genericparser2.h"
#include "common/y_shared.h"
#include "common/zone.h"

// --- Tokenizer ---------------------------------------------------------------
// Bytes are taken as signed, so every byte of 0x80 and above is white space.
static char gp2Token[MAX_TOKEN_CHARS];

static bool GP2_IsSpace(char c) { return static_cast<signed char>(c) <= ' '; }

// A word token ends at white space; a line token (readLine) ends at a line
// break or a comment and loses its trailing control bytes, not its blanks.
// A token of MAX_TOKEN_CHARS or more characters is read as the empty token.
static char *GP2_GetToken(char **dataPtr, bool readLine) {
    gp2Token[0] = 0;
    char *data = *dataPtr;
    // Once only white space and comments are left, the caller's pointer becomes null, so further
    // calls end here with the empty token.
    if (!data)
        return gp2Token;

    for (;;) {
        // The skip crosses line breaks in both modes, so a "{" or "[" on the line after a name is
        // still found by the line token that follows the name.
        while (*data && GP2_IsSpace(*data))
            data++;
        if (!*data) {
            *dataPtr = nullptr;
            return gp2Token;
        }
        if (data[0] == '/' && data[1] == '/') {
            while (*data && *data != '\n')
                data++;
        } else if (data[0] == '/' && data[1] == '*') {
            data += 2;
            while (*data && !(data[0] == '*' && data[1] == '/'))
                data++;
            // An unclosed block comment runs to the terminating zero, and this test keeps data
            // from stepping past it.
            if (*data)
                data += 2;
        } else {
            break;
        }
    }

    const char *start = data;
    int length;
    // Quotes work in both modes: everything up to the next quote is kept, line breaks and comment
    // marks included, and there are no escapes. Without a closing quote the token takes the rest
    // of the text.
    if (*data == '"') {
        start = ++data;
        while (*data && *data != '"')
            data++;
        length = static_cast<int>(data - start);
        if (*data)
            data++;
    } else if (readLine) {
        while (*data && *data != '\r' && *data != '\n' && !(data[0] == '/' && (data[1] == '/' || data[1] == '*')))
            data++;
        // For a rest of line of 1, 0, blank, tab the length starts at 4; the tab is dropped, then
        // the blank stops the loop at 3.
        length = static_cast<int>(data - start);
        while (length > 0 && static_cast<signed char>(start[length - 1]) < ' ')
            length--;
    } else {
        while (*data && !GP2_IsSpace(*data))
            data++;
        length = static_cast<int>(data - start);
    }
    *dataPtr = data;

    // The caller's pointer already stands behind the token, so an overlong one is consumed. The
    // buffer still begins with the zero set on entry.
    if (length >= MAX_TOKEN_CHARS)
        return gp2Token;
    memcpy(gp2Token, start, length);
    gp2Token[length] = 0;
    return gp2Token;
}

// --- Text pool -----------------------------------------------------------------
CTextPool::CTextPool(int initSize)
    : mPool(static_cast<char *>(Z_Malloc(initSize, TAG_GP2, 1))), mNext(nullptr), mSize(initSize), mUsed(0) {}

// Frees this chunk alone. The chain is left to CleanTextPool, which has to fetch the next pointer
// before the delete.
CTextPool::~CTextPool() { Z_Free(mPool); }

// With addNULL the closing zero counts as used and the next text starts behind it. Without it the
// next text overwrites the zero, so the two join into one string.
char *CTextPool::AllocText(const char *text, bool addNULL, CTextPool **poolPtr) {
    int length = static_cast<int>(strlen(text));
    int need = length + (addNULL ? 1 : 0);
    // The strict comparison keeps a byte for the zero at mUsed. With mSize 8 and mUsed 3, "abcd"
    // needs 4 bytes without addNULL and fits, as 7 < 8; with addNULL it needs 5 and does not, as 8
    // < 8 fails.
    if (mUsed + need < mSize) {
        char *copy = mPool + mUsed;
        memcpy(copy, text, length + 1);
        mUsed += need;
        mPool[mUsed] = 0;
        return copy;
    }
    // A caller that passes no poolPtr could not learn of a new chunk, so it gets null instead.
    if (!poolPtr)
        return nullptr;
    // A text longer than a chunk gets a chunk of its own size rather than no
    // copy at all. The new chunk goes right behind this one, so chunks chained
    // after it stay linked.
    int size = need + 1 > mSize ? need + 1 : mSize;
    CTextPool *fresh = new CTextPool(size);
    fresh->SetNext(mNext);
    mNext = fresh;
    *poolPtr = fresh;
    // The fresh chunk is empty and holds at least need + 1 bytes, so this call fits and never
    // needs a poolPtr.
    return fresh->AllocText(text, addNULL, nullptr);
}

void CleanTextPool(CTextPool *pool) {
    while (pool) {
        CTextPool *next = pool->GetNext();
        delete pool;
        pool = next;
    }
}

// Copies into the pool when there is one; otherwise the caller's text is kept.
static const char *GP2_Store(const char *text, CTextPool **textPool) {
    // A null text stays null, which AddPair needs for a pair whose list is read afterwards.
    if (!textPool || !*textPool || !text)
        return text;
    return (*textPool)->AllocText(text, true, textPool);
}

// Successive calls build one running text, as no zero is kept between them. Unlike GP2_Store, this
// needs an existing pool; the caller's pointer moves on when a chunk is full.
static void GP2_Append(CTextPool **textPool, const char *text) { (*textPool)->AllocText(text, false, textPool); }

static void GP2_Tabs(CTextPool **textPool, int count) {
    for (int i = 0; i < count; i++)
        GP2_Append(textPool, "\t");
}

// --- Objects -------------------------------------------------------------------
CGPObject::CGPObject(const char *initName)
    : mName(initName), mNext(nullptr), mInOrderNext(nullptr), mInOrderPrevious(nullptr) {}

bool CGPObject::WriteText(CTextPool **textPool, const char *text) {
    // Without quotes an empty text would leave nothing to read back, and a name with a blank would
    // be split, since a word token ends at white space.
    bool quoted = !*text || strchr(text, ' ');
    if (quoted)
        GP2_Append(textPool, "\"");
    GP2_Append(textPool, text);
    if (quoted)
        GP2_Append(textPool, "\"");
    return true;
}

// --- Pairs -----------------------------------------------------------------------
CGPValue::CGPValue(const char *initName, const char *initValue) : CGPObject(initName), mList(nullptr), mLast(nullptr) {
    // A null value leaves the pair empty; Parse creates bracketed pairs this way and fills them
    // line by line.
    if (initValue)
        AddValue(initValue);
}

CGPValue::~CGPValue() {
    while (mList) {
        CGPObject *next = mList->GetNext();
        delete mList;
        mList = next;
    }
}

// The copy gets its own items. Without a pool their texts are still those of the source, which
// must then outlive the copy.
CGPValue *CGPValue::Duplicate(CTextPool **textPool) const {
    CGPValue *copy = new CGPValue(GP2_Store(mName, textPool));
    for (CGPObject *item = mList; item; item = item->GetNext())
        copy->AddValue(item->GetName(), textPool);
    return copy;
}

// Counts values, not brackets: a bracketed list with a single entry is no list here, and Write
// puts it out as a plain pair.
bool CGPValue::IsList() const { return mList && mList->GetNext(); }

const char *CGPValue::GetTopValue() const { return mList ? mList->GetName() : nullptr; }

// Appending at mLast keeps the values in the order they were read, without a walk along the list.
void CGPValue::AddValue(const char *newValue, CTextPool **textPool) {
    CGPObject *item = new CGPObject(GP2_Store(newValue, textPool));
    if (mLast)
        mLast->SetNext(item);
    else
        mList = item;
    mLast = item;
}

// Reads one value per line, blanks included, until "]". An empty token fails the parse, whether it
// comes from the end of the text, empty quotes or an overlong line; the values read so far stay in
// the pair.
bool CGPValue::Parse(char **dataPtr, CTextPool **textPool) {
    for (;;) {
        const char *token = GP2_GetToken(dataPtr, true);
        if (!token[0])
            return false;
        if (!Y_stricmp(token, "]"))
            return true;
        AddValue(token, textPool);
    }
}

bool CGPValue::Write(CTextPool **textPool, int depth) {
    // A pair without values writes nothing, not even its name.
    if (!mList)
        return true;
    GP2_Tabs(textPool, depth);
    WriteText(textPool, mName);
    if (!mList->GetNext()) {
        GP2_Append(textPool, "\t\t");
        WriteText(textPool, mList->GetName());
        GP2_Append(textPool, "\r\n");
        return true;
    }
    GP2_Append(textPool, "\r\n");
    GP2_Tabs(textPool, depth);
    GP2_Append(textPool, "[\r\n");
    for (CGPObject *item = mList; item; item = item->GetNext()) {
        GP2_Tabs(textPool, depth + 1);
        WriteText(textPool, item->GetName());
        GP2_Append(textPool, "\r\n");
    }
    GP2_Tabs(textPool, depth);
    GP2_Append(textPool, "]\r\n");
    return true;
}

// --- Groups ----------------------------------------------------------------------
CGPGroup::CGPGroup(const char *initName, CGPGroup *initParent)
    : CGPObject(initName), mPairs(nullptr), mInOrderPairs(nullptr), mCurrentPair(nullptr), mSubGroups(nullptr),
      mInOrderSubGroups(nullptr), mCurrentSubGroup(nullptr), mParent(initParent), mWriteable(false) {}

CGPGroup::~CGPGroup() { Clean(); }

// Deleting a subgroup runs its own Clean, so the whole subtree goes. Only the file-order links are
// followed: each object also hangs in the name-order list and must be deleted just once.
void CGPGroup::Clean() {
    while (mPairs) {
        CGPValue *next = mPairs->GetNext();
        delete mPairs;
        mPairs = next;
    }
    while (mSubGroups) {
        CGPGroup *next = mSubGroups->GetNext();
        delete mSubGroups;
        mSubGroups = next;
    }
    // These point at deleted objects by now. SortObject appends behind the current one, so a stale
    // pointer would be written through on the next add.
    mInOrderPairs = mCurrentPair = nullptr;
    mInOrderSubGroups = mCurrentSubGroup = nullptr;
}

int CGPGroup::GetNumSubGroups() const {
    int count = 0;
    for (CGPGroup *group = mSubGroups; group; group = group->GetNext())
        count++;
    return count;
}

int CGPGroup::GetNumPairs() const {
    int count = 0;
    for (CGPValue *pair = mPairs; pair; pair = pair->GetNext())
        count++;
    return count;
}

// Walking in file order and adding through AddPair and AddGroup rebuilds both orders in the copy.
// The second argument is not used.
CGPGroup *CGPGroup::Duplicate(CTextPool **textPool, CGPGroup *) const {
    CGPGroup *copy = new CGPGroup(GP2_Store(mName, textPool));
    for (CGPValue *pair = mPairs; pair; pair = pair->GetNext())
        copy->AddPair(pair->Duplicate(textPool));
    for (CGPGroup *group = mSubGroups; group; group = group->GetNext())
        copy->AddGroup(group->Duplicate(textPool));
    return copy;
}

// Links one object into two lists: at the end of the file-order list and at its place in the
// name-order list. The object's own file-order link is not reset, so it must come in unlinked.
void CGPGroup::SortObject(CGPObject *object, CGPObject **unsortedList, CGPObject **sortedList, CGPObject **lastObject) {
    if (*lastObject)
        (*lastObject)->SetNext(object);
    else
        *unsortedList = object;
    *lastObject = object;

    CGPObject *previous = nullptr;
    CGPObject *test = *sortedList;
    // Going past equal names keeps them in file order. Adding b, a, b gives a, b, b by name, with
    // the later b last.
    while (test && Y_stricmp(test->GetName(), object->GetName()) <= 0) {
        previous = test;
        test = test->GetInOrderNext();
    }
    object->SetInOrderPrevious(previous);
    object->SetInOrderNext(test);
    if (test)
        test->SetInOrderPrevious(object);
    if (previous)
        previous->SetInOrderNext(object);
    else
        *sortedList = object;
}

// The lists are typed by kind; SortObject works on their common base.
template <typename T>
static void GP2_Sort(T *object, T **first, T **inOrderFirst, T **last) {
    // A pointer to a CGPValue or CGPGroup pointer does not convert to one to a CGPObject pointer,
    // so the three heads go through base-typed locals and are cast back. The casts hold because
    // each list takes objects of one kind.
    CGPObject *unsorted = *first, *sorted = *inOrderFirst, *current = *last;
    CGPGroup::SortObject(object, &unsorted, &sorted, &current);
    *first = static_cast<T *>(unsorted);
    *inOrderFirst = static_cast<T *>(sorted);
    *last = static_cast<T *>(current);
}

CGPValue *CGPGroup::AddPair(const char *name, const char *value, CTextPool **textPool) {
    CGPValue *pair = new CGPValue(GP2_Store(name, textPool), GP2_Store(value, textPool));
    AddPair(pair);
    return pair;
}

void CGPGroup::AddPair(CGPValue *newPair) { GP2_Sort(newPair, &mPairs, &mInOrderPairs, &mCurrentPair); }

CGPGroup *CGPGroup::AddGroup(const char *name, CTextPool **textPool) {
    CGPGroup *group = new CGPGroup(GP2_Store(name, textPool), this);
    AddGroup(group);
    return group;
}

void CGPGroup::AddGroup(CGPGroup *newGroup) { GP2_Sort(newGroup, &mSubGroups, &mInOrderSubGroups, &mCurrentSubGroup); }

// Searches in file order, so the first of several groups with equal names is found.
CGPGroup *CGPGroup::FindSubGroup(const char *name) const {
    for (CGPGroup *group = mSubGroups; group; group = group->GetNext())
        if (!Y_stricmp(name, group->GetName()))
            return group;
    return nullptr;
}

CGPValue *CGPGroup::FindPair(const char *key) const {
    for (CGPValue *pair = mPairs; pair; pair = pair->GetNext())
        if (!Y_stricmp(key, pair->GetName()))
            return pair;
    return nullptr;
}

// The default stands in for a missing pair only; a pair that exists without values yields null.
const char *CGPGroup::FindPairValue(const char *key, const char *defaultVal) const {
    CGPValue *pair = FindPair(key);
    return pair ? pair->GetTopValue() : defaultVal;
}

// The item's word, kept while its line token is read. One buffer serves every
// level: a group's word is stored before its subgroups are parsed.
static char gp2Word[MAX_TOKEN_CHARS];

// Nesting deeper than this fails as an open group does, rather than running
// the stack out on broken data.
constexpr int GP2_MAX_DEPTH = 1024;
// This count and the two token buffers are shared by all parsers, so only one parse may run at a
// time.
static int gp2Depth;

// Each round reads a word, then a line token that decides the kind of item: "{" opens a subgroup,
// "[" a list, and the rest are plain values. The line "name John Smith" becomes the pair "name"
// with the value "John Smith".
bool CGPGroup::Parse(char **dataPtr, CTextPool **textPool) {
    for (;;) {
        Y_strncpyz(gp2Word, GP2_GetToken(dataPtr, false), sizeof(gp2Word));
        // The end of the text is a proper end only for a group without a parent. Inside a subgroup
        // it means a missing "}", and the failure passes up through the enclosing calls. Empty
        // quotes or an overlong word end up here as well.
        if (!gp2Word[0])
            return !mParent;
        if (!Y_stricmp(gp2Word, "}"))
            return true;

        const char *token = GP2_GetToken(dataPtr, true);
        if (!Y_stricmp(token, "{")) {
            // The top level runs at depth 0, so groups can nest 1024 deep; the next "{" fails
            // before a group is added for it.
            if (gp2Depth == GP2_MAX_DEPTH)
                return false;
            CGPGroup *group = AddGroup(gp2Word, textPool);
            group->SetWriteable(mWriteable);
            gp2Depth++;
            bool closed = group->Parse(dataPtr, textPool);
            // Counting down before the result is tested keeps the depth right for the next parse
            // when this one fails.
            gp2Depth--;
            if (!closed)
                return false;
        } else if (!Y_stricmp(token, "[")) {
            CGPValue *pair = AddPair(gp2Word, nullptr, textPool);
            if (!pair->Parse(dataPtr, textPool))
                return false;
        } else {
            AddPair(gp2Word, token, textPool);
        }
    }
}

// A depth of -1 marks the top level, which has no name or braces in the text; its items then come
// out at depth 0, without tabs.
bool CGPGroup::Write(CTextPool **textPool, int depth) {
    if (depth >= 0) {
        GP2_Tabs(textPool, depth);
        WriteText(textPool, mName);
        GP2_Append(textPool, "\r\n");
        GP2_Tabs(textPool, depth);
        GP2_Append(textPool, "{\r\n");
    }
    // Pairs go out before subgroups, so the order among each kind is kept but not the way the two
    // were mixed in the source.
    for (CGPValue *pair = mPairs; pair; pair = pair->GetNext())
        pair->Write(textPool, depth + 1);
    for (CGPGroup *group = mSubGroups; group; group = group->GetNext())
        group->Write(textPool, depth + 1);
    if (depth >= 0) {
        GP2_Tabs(textPool, depth);
        GP2_Append(textPool, "}\r\n");
    }
    return true;
}

// --- Parser ----------------------------------------------------------------------
CGenericParser2::CGenericParser2() : mTopLevel("Top Level"), mTextPool(nullptr), mWriteable(false) {}

CGenericParser2::~CGenericParser2() { Clean(); }

bool CGenericParser2::Parse(char **dataPtr, bool cleanFirst, bool writeable) {
    if (cleanFirst)
        Clean();
    // The pool must exist before parsing: tokens live in static buffers that the next read
    // overwrites, and without a pool GP2_Store would keep pointers to those.
    if (!mTextPool)
        mTextPool = new CTextPool(GP2_POOL_SIZE);
    SetWriteable(writeable);
    mTopLevel.SetWriteable(writeable);
    // The local pointer moves on as chunks fill up, while mTextPool stays at the first chunk, from
    // which Clean can reach the whole chain.
    CTextPool *pool = mTextPool;
    return mTopLevel.Parse(dataPtr, &pool);
}

// The names and values in the tree point into the pool, so both go together. The null pool makes
// the next Parse allocate a new one.
void CGenericParser2::Clean() {
    mTopLevel.Clean();
    CleanTextPool(mTextPool);
    mTextPool = nullptr;
}

// The caller's pointer stays at its first chunk. Text that outgrows it continues in chunks linked
// behind, so a reader has to follow GetNext.
bool CGenericParser2::Write(CTextPool *textPool) { return mTopLevel.Write(&textPool, -1); }

// --- Flat interface --------------------------------------------------------------
static CGenericParser2 *AsParser(void *p) { return static_cast<CGenericParser2 *>(p); }
static CGPGroup *AsGroup(void *p) { return static_cast<CGPGroup *>(p); }
static CGPValue *AsPair(void *p) { return static_cast<CGPValue *>(p); }

void *GP_Parse(char **dataPtr, bool cleanFirst, bool writeable) {
    CGenericParser2 *parser = new CGenericParser2;
    if (parser->Parse(dataPtr, cleanFirst, writeable))
        return parser;
    // A failed parse leaves a partly built tree, which is dropped here so that the caller gets a
    // complete one or null.
    delete parser;
    return nullptr;
}

// The parser itself stays usable, but handles to its subgroups and pairs, and the texts got from
// them, are invalid afterwards.
void GP_Clean(void *GP2) {
    if (GP2)
        AsParser(GP2)->Clean();
}

void GP_Delete(void **GP2) {
    if (!GP2 || !*GP2)
        return;
    delete AsParser(*GP2);
    *GP2 = nullptr;
}

// The base group is part of the parser, so this handle lasts until GP_Delete and must not be
// deleted on its own.
void *GP_GetBaseParseGroup(void *GP2) { return GP2 ? AsParser(GP2)->GetBaseParseGroup() : nullptr; }

const char *GPG_GetName(void *GPG) { return GPG ? AsGroup(GPG)->GetName() : ""; }
void *GPG_GetNext(void *GPG) { return GPG ? AsGroup(GPG)->GetNext() : nullptr; }
void *GPG_GetInOrderNext(void *GPG) { return GPG ? AsGroup(GPG)->GetInOrderNext() : nullptr; }
void *GPG_GetInOrderPrevious(void *GPG) { return GPG ? AsGroup(GPG)->GetInOrderPrevious() : nullptr; }
void *GPG_GetPairs(void *GPG) { return GPG ? AsGroup(GPG)->GetPairs() : nullptr; }
void *GPG_GetInOrderPairs(void *GPG) { return GPG ? AsGroup(GPG)->GetInOrderPairs() : nullptr; }
void *GPG_GetSubGroups(void *GPG) { return GPG ? AsGroup(GPG)->GetSubGroups() : nullptr; }
void *GPG_GetInOrderSubGroups(void *GPG) { return GPG ? AsGroup(GPG)->GetInOrderSubGroups() : nullptr; }
void *GPG_FindSubGroup(void *GPG, const char *name) { return GPG ? AsGroup(GPG)->FindSubGroup(name) : nullptr; }
void *GPG_FindPair(void *GPG, const char *key) { return GPG ? AsGroup(GPG)->FindPair(key) : nullptr; }

const char *GPG_FindPairValue(void *GPG, const char *key, const char *defaultVal) {
    return GPG ? AsGroup(GPG)->FindPairValue(key, defaultVal) : defaultVal;
}

const char *GPV_GetName(void *GPV) { return GPV ? AsPair(GPV)->GetName() : ""; }
void *GPV_GetNext(void *GPV) { return GPV ? AsPair(GPV)->GetNext() : nullptr; }
void *GPV_GetInOrderNext(void *GPV) { return GPV ? AsPair(GPV)->GetInOrderNext() : nullptr; }
void *GPV_GetInOrderPrevious(void *GPV) { return GPV ? AsPair(GPV)->GetInOrderPrevious() : nullptr; }
bool GPV_IsList(void *GPV) { return GPV && AsPair(GPV)->IsList(); }
// A null handle gives the empty string, but a pair without values gives null, so callers have to
// allow for both.
const char *GPV_GetTopValue(void *GPV) { return GPV ? AsPair(GPV)->GetTopValue() : ""; }
void *GPV_GetList(void *GPV) { return GPV ? AsPair(GPV)->GetList() : nullptr; }
