/*
 * Turns a list of formula entries (TFunc) into x87 code and places it in executable memory.
 * TCompiler owns a State. Generate sizes the per-level and shared slots, then runList takes each
 * entry in order through generateEntry: the entry is emitted, its post-form is applied, and
 * finishNode either leaves its result on the FPU stack, joined into the parent's running sum or
 * product, or stores it in its level's temporary. patchJumps then fills the conditional's jumps.
 * Place assembles the prologue, epilogue, result store and constant pool and hands code and data
 * to ExecArena; the measure calls run the same pass to record how far each entry raises the stack
 * depth.
 */
#include "compiler/exco_compilator.h"

#include "compiler/exco_compilator_state.h"
#include "compiler/exco_number.h"
#include "compiler/exec_arena.h"
#include "compiler/native_call.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace exco {

namespace {
// Cells come from chunks of at least this size; a cell bigger than this gets a chunk of exactly
// its own rounded size.
constexpr std::size_t kChunkBytes = 4096;
constexpr std::size_t kCellAlignment = 16;
}  // namespace

// The size is rounded up to a multiple of 16, with 0 counted as 1, so 10 bytes take 16 and 17 take
// 32. The cell is zeroed, and with a value the first size bytes are copied in. Each chunk carries
// a logical offset so that all cells in use form one block that offsetOf, used and copyTo agree
// on; the bytes of a chunk are never moved, so a cell's pointer holds until reset or trim.
uint8_t* CellPool::take(const void* value, std::size_t size)
{
    const std::size_t bytes = (std::max<std::size_t>(size, 1) + kCellAlignment - 1) / kCellAlignment * kCellAlignment;
    // Entered when no chunk is in use or the current one lacks room; after one step the chunk in
    // use has used 0 and size at least bytes, so the condition then fails.
    while (inUse_ == 0 || chunks_[inUse_ - 1].size - chunks_[inUse_ - 1].used < bytes) {
        // The new chunk's logical offset starts at the end of the used part of the last one: with
        // 4080 of 4096 bytes used and a 32-byte cell, the next chunk starts at 4080 and the 16
        // spare bytes drop out of the layout.
        const std::size_t offset = inUse_ == 0 ? 0 : chunks_[inUse_ - 1].offset + chunks_[inUse_ - 1].used;
        if (inUse_ == chunks_.size() || chunks_[inUse_].size < bytes) {
            // A chunk too small for this cell gives way to one that holds it.
            const std::size_t chunkSize = std::max(bytes, kChunkBytes);
            Chunk fresh{std::make_unique_for_overwrite<uint8_t[]>(chunkSize), chunkSize, 0, 0};
            if (inUse_ == chunks_.size())
                chunks_.push_back(std::move(fresh));
            else
                chunks_[inUse_] = std::move(fresh);
        }
        // A chunk reused after reset still holds its old used count, so both fields are set afresh
        // here.
        Chunk& next = chunks_[inUse_++];
        next.used = 0;
        next.offset = offset;
    }
    Chunk& chunk = chunks_[inUse_ - 1];
    uint8_t* cell = chunk.bytes.get() + chunk.used;
    chunk.used += bytes;
    // Most cells are one 16-byte slot holding a Double or an Extended: those are
    // written without a call of the library.
    if (bytes == kCellAlignment)
        std::memset(cell, 0, kCellAlignment);
    else
        std::memset(cell, 0, bytes);
    if (value == nullptr)
        return cell;
    if (size == sizeof(double))
        std::memcpy(cell, value, sizeof(double));
    else if (size == 10)
        std::memcpy(cell, value, 10);
    else
        std::memcpy(cell, value, size);
    return cell;
}

// Only the count in use drops; the chunks stay allocated and are refilled by the next run.
void CellPool::reset() { inUse_ = 0; }

// Pool cells map to their logical offset, found by scanning the chunks in use; any other address,
// such as a variable's, gives -1. movR11 and mem use this to tell pool cells apart from outside
// addresses.
std::ptrdiff_t CellPool::offsetOf(const void* p) const
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (std::size_t k = 0; k < inUse_; ++k) {
        const auto start = reinterpret_cast<uintptr_t>(chunks_[k].bytes.get());
        if (at >= start && at < start + chunks_[k].used)
            return static_cast<std::ptrdiff_t>(chunks_[k].offset + (at - start));
    }
    return -1;
}

// The logical end of the block, which is the size copyTo's destination must have.
std::size_t CellPool::used() const { return inUse_ == 0 ? 0 : chunks_[inUse_ - 1].offset + chunks_[inUse_ - 1].used; }

void CellPool::copyTo(uint8_t* out) const
{
    for (std::size_t k = 0; k < inUse_; ++k)
        std::memcpy(out + chunks_[k].offset, chunks_[k].bytes.get(), chunks_[k].used);
}

// Either everything goes or nothing does: when the chunks together exceed bytes all are freed,
// otherwise all are kept for the next compile.
void CellPool::trim(std::size_t bytes)
{
    std::size_t held = 0;
    for (const Chunk& chunk : chunks_)
        held += chunk.size;
    if (held > bytes) {
        chunks_.clear();
        inUse_ = 0;
    }
}

// Capacity at least doubles and is never below atLeast or 256: capacity 256 with atLeast 300
// becomes 512. The old buffer is freed, so any pointer into it is left dangling.
void CodeBuffer::grow(std::size_t atLeast)
{
    const std::size_t size = std::max({atLeast, 2 * capacity_, std::size_t{256}});
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (size_ > 0)
        std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = size;
}

// Sets the size without clearing: resetRun uses it to reserve kHeader bytes at the front, assemble
// to cut back to the constant pool's start.
void CodeBuffer::rewind(std::size_t n)
{
    if (capacity_ < n)
        grow(n);
    size_ = n;
}

// Frees the buffer; the next grow allocates a new one.
void CodeBuffer::release()
{
    bytes_.reset();
    size_ = 0;
    capacity_ = 0;
}

}  // namespace exco

using State = TCompiler::State;

// ---------------------------------------------------------------------------------
// Emit primitives

// Out of movR11's way: most routines address no data cell, and movR11 needs fewer
// registers without the growth of the fix list.
[[gnu::noinline]] void State::addDataFix(std::size_t at, std::size_t cell) { dataFixes.push_back({at, cell}); }

// Writes a 10-byte instruction carrying the 8-byte address at bytes 2 to 9, then reserves `more`
// bytes for the caller and returns a pointer to them. For a data-pool cell the position of those 8
// bytes is recorded, so that assemble can write there the cell's address in the copied data block.
uint8_t* State::movR11(const void* address, std::size_t more)
{
    const std::ptrdiff_t cell = data.offsetOf(address);
    // The fix is taken before extend, while code.size() is still the start of this instruction;
    // the address lands 2 bytes further.
    if (cell >= 0)
        addDataFix(code.size() + 2, static_cast<std::size_t>(cell));
    uint8_t* const out = code.extend(10 + more);
    out[0] = 0x49;
    out[1] = 0xBB;
    const uint64_t value = reinterpret_cast<uint64_t>(address);
    std::memcpy(out + 2, &value, sizeof value);
    return out + 10;
}

void State::loadR11(const void* address)
{
    if (emitting())
        movR11(address, 0);
}

// The instruction is written with one bounds check of the buffer. Opcodes are one or
// two bytes: they are stored one by one, which costs less than a call of the library.
void State::mem(std::initializer_list<uint8_t> opcode, int reg, const void* address)
{
    if (!emitting())
        return;
    const std::size_t n = opcode.size();
    const uint8_t* const op = opcode.begin();
    // A constant-pool cell is reached by a RIP-relative displacement, written as zero and recorded
    // in ripFixes for assemble, which knows where the pool lands after the code. Any other address
    // is first put in r11 by movR11 and the instruction reads it through that register.
    if (address != nullptr) {
        const std::ptrdiff_t cell = constants.offsetOf(address);
        if (cell >= 0) {
            uint8_t* const out = code.extend(n + 5);
            for (std::size_t k = 0; k < n; ++k)
                out[k] = op[k];
            out[n] = static_cast<uint8_t>((reg << 3) | 5);  // [rip + disp32]
            std::memset(out + n + 1, 0, 4);
            // The fix points at the 4 displacement bytes, the last of the instruction, so assemble
            // counts the displacement from their end.
            ripFixes.push_back({code.size() - 4, static_cast<std::size_t>(cell)});
            return;
        }
    }
    uint8_t* const out = movR11(address, n + 2);
    out[0] = 0x41;
    for (std::size_t k = 0; k < n; ++k)
        out[1 + k] = op[k];
    out[n + 1] = static_cast<uint8_t>((reg << 3) | 3);
}

// Types other than Single, Double, Extended and kInt64 load as a 32-bit integer; adjust records
// the one more value on the stack.
void State::load(const void* address, int32_t type)
{
    switch (type) {
    case vt::Single: mem({0xD9}, 0, address); break;
    case vt::Double: mem({0xDD}, 0, address); break;
    case vt::Extended: mem({0xDB}, 5, address); break;
    case kInt64: mem({0xDF}, 5, address); break;
    default: mem({0xDB}, 0, address); break;  // fild dword
    }
    adjust(+1);
}

// There is no 64-bit store here: every type but Single, Double and Extended stores as a 32-bit
// integer.
void State::storePop(const void* address, int32_t type)
{
    switch (type) {
    case vt::Single: mem({0xD9}, 3, address); break;
    case vt::Double: mem({0xDD}, 3, address); break;
    case vt::Extended: mem({0xDB}, 7, address); break;
    default: mem({0xDB}, 3, address); break;  // fistp dword
    }
    adjust(-1);
}

// The Arith value is put in the instruction's register field, so the order of Arith's members
// decides the operation.
void State::arith(Arith op, const void* address, int32_t type)
{
    if (type == vt::Single || type == vt::Double) {
        mem({static_cast<uint8_t>(type == vt::Single ? 0xD8 : 0xDC)}, static_cast<int>(op), address);
        return;
    }
    // Extended and Integer values have no memory form here: load, then the popping
    // register form.
    load(address, type);
    // popOp combines the freshly loaded value with the one below it.
    popOp(op);
}


// ---------------------------------------------------------------------------------
// Constants and cells

const void* State::newCell(const void* value, std::size_t size)
{
    if (!emitting())
        return nullptr;
    // Capped at 16 so every value fits one pool slot; scratchCell asks for size 0, which take
    // turns into one zeroed 16-byte cell.
    return data.take(value, std::min<std::size_t>(size, 16));
}

const void* State::dataBlock(std::size_t size)
{
    if (!emitting())
        return nullptr;
    // Unlike newCell this is not capped, so levelTemp can take its slots as one block.
    return data.take(nullptr, size);
}

const void* State::constCell(const void* value, std::size_t size)
{
    if (!emitting())
        return nullptr;
    // Constants go into their own pool, which assemble copies after the code; the data pool
    // becomes a separate block handed to ExecArena.
    return constants.take(value, std::min<std::size_t>(size, 16));
}

const void* State::realCell(Extended value, int32_t& type)
{
    // Numbers were read as the constant type holds them; a value that constants folded
    // into and that the type cannot hold (a third, or beyond its range) is kept
    // Extended, so that it is what the plain code computes.
    type = ExcoConstantHolds(value, constType) ? constType : vt::Extended;
    // With constType Double the value is kept as the nearest double, 8 bytes in a 16-byte cell,
    // and load then uses the Double form for it.
    switch (type) {
    case vt::Single: {
        const float v = static_cast<float>(value);
        return constCell(&v, sizeof v);
    }
    // Ten bytes, the size the Extended load reads.
    case vt::Extended: return constCell(&value, 10);
    case vt::Integer: {
        // nearbyint rounds in the current rounding mode and the result is stored as 8 bytes.
        const int64_t v = static_cast<int64_t>(std::nearbyint(value));
        return constCell(&v, sizeof v);
    }
    default: {
        const double v = static_cast<double>(value);
        return constCell(&v, sizeof v);
    }
    }
}

const void* State::intCell(int64_t value) { return constCell(&value, sizeof value); }
const void* State::scratchCell() { return newCell(nullptr, 0); }

// Zero and one come from the stack's own constant loads and need no pool cell; -1 loads one and
// negates it, and every other value goes through realCell.
void State::loadConst(Extended value)
{
    if (value == 0) {
        bytes({0xD9, 0xEE});
        adjust(+1);
    } else if (value == 1 || value == -1) {
        bytes({0xD9, 0xE8});
        adjust(+1);
        if (value == -1)
            fchs();
    } else {
        int32_t type = 0;
        const void* cell = realCell(value, type);
        load(cell, type);
    }
}

// Combines the value on top of the stack with a constant; for Extended and Integer cells arith
// falls back to load and popOp.
void State::constArith(Arith op, Extended value)
{
    int32_t type = 0;
    const void* cell = realCell(value, type);
    arith(op, cell, type);
}

// ---------------------------------------------------------------------------------
// Tables

int32_t State::varType(const void* address) const
{
    // Up to this many variables a scan costs less than a search of the index.
    constexpr std::size_t kScanned = 16;
    // Without a table, and for an address that no variable has, the type is Double.
    if (variables == nullptr)
        return vt::Double;
    // With version 0 the scan is used whatever the size, so the index is built only once a version
    // is set.
    if (variables->size() <= kScanned || variablesVersion == 0) {
        for (const TVariable& v : *variables)
            if (v.Address == address)
                return v.Type;
        return vt::Double;
    }
    // Binary search over addresses sorted by typesOfTable; both paths return the type of the first
    // matching variable in table order.
    const auto& entries = typesOfTable().entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), address, [](const auto& entry, const void* a) {
        return std::less<const void*>()(entry.first, a);
    });
    return at != entries.end() && at->first == address ? at->second : vt::Double;
}

// The cached index is reused while the table's data pointer, size and version match, so a caller
// that changes types in place must also change the version.
const State::TypesByAddress& State::typesOfTable() const
{
    TypesByAddress& index = typesByAddress;
    const TVarList& table = *variables;
    if (index.table == table.data() && index.count == table.size() && index.version == variablesVersion)
        return index;
    index.entries.clear();
    for (const TVariable& v : table)
        index.entries.emplace_back(v.Address, v.Type);
    // Stable, so that of the variables at one address the first in the table stays.
    std::stable_sort(index.entries.begin(), index.entries.end(), [](const auto& a, const auto& b) {
        return std::less<const void*>()(a.first, b.first);
    });
    // Of equal addresses unique keeps the first, which after the stable sort is the first in the
    // table, matching what the scan finds.
    index.entries.erase(std::unique(index.entries.begin(), index.entries.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        index.entries.end());
    index.table = table.data();
    index.count = table.size();
    index.version = variablesVersion;
    return index;
}

int32_t State::classOf(int32_t funcIndex) const
{
    // An index outside the table has class 0.
    if (funcIndex < 0 || static_cast<std::size_t>(funcIndex) >= table.size())
        return 0;
    return table[static_cast<std::size_t>(funcIndex)].Class;
}

// One kTempBytes slot per expression level, taken from the data pool on the first use in a run.
// Negative levels use slot 0 and levels past the end share the last slot: with 5 slots, level 7
// uses slot 4.
const void* State::levelTemp(int32_t level)
{
    if (!emitting())
        return nullptr;
    // resetRun clears levelBase after data.reset, so each run takes the block anew.
    if (levelBase == nullptr)
        levelBase = data.take(nullptr, kTempBytes * levelSlots);
    const std::size_t slot = static_cast<std::size_t>(std::max(level, 0));
    return levelBase + kTempBytes * std::min(slot, levelSlots - 1);
}

void State::loadOperandIfStored(int32_t child)
{
    // An operand that finishNode stored is read back from its level's temporary as Extended, the
    // form it was stored in.
    if (!onStack[static_cast<std::size_t>(child)])
        load(levelTemp(node(child).Level), vt::Extended);
}

// ---------------------------------------------------------------------------------
// Combining a node's result with its parent's running value

int32_t State::effectiveOperator(int32_t i) const
{
    const TFunc& n = node(i);
    // Only an entry marked op::First takes its operator from the parent, from OperandOps at its
    // 1-based operand position: OperandPos 2 reads OperandOps[1]. Roots and positions outside
    // OperandOps stay First.
    if (n.Operator != op::First || n.ParentIndex <= 0)
        return n.Operator;
    const TFunc& parent = node(n.ParentIndex);
    const std::size_t pos = static_cast<std::size_t>(n.OperandPos);
    if (pos >= 1 && pos <= parent.OperandOps.size())
        return parent.OperandOps[pos - 1];
    return op::First;
}

bool State::isDivisor(int32_t i) const { return effectiveOperator(i) == op::Div; }

bool State::isNegativeTerm(int32_t i) const { return effectiveOperator(i) == op::Sub; }

// Folds the value on top of the stack into the parent's running value. In a sum the first term is
// negated if it is subtracted, and later terms are added or subtracted. In a product a first
// divisor is not inverted: inverted marks the running value as standing for its reciprocal, later
// divisors multiply it, and the first non-divisor is combined with DivR, which clears the mark.
// For /a /b *c the running value becomes a·b, still marked, and c is then combined by DivR.
void State::joinTop(int32_t parent, bool negativeOrDivisor)
{
    const std::size_t p = static_cast<std::size_t>(parent);
    if (node(parent).FuncIndex == fx::ADD) {
        if (!started[p]) {
            if (negativeOrDivisor)
                fchs();
            started[p] = 1;
        } else {
            popOp(negativeOrDivisor ? Arith::Sub : Arith::Add);
        }
        return;
    }
    if (!started[p]) {
        started[p] = 1;
        inverted[p] = negativeOrDivisor ? 1 : 0;
    } else if (!inverted[p]) {
        popOp(negativeOrDivisor ? Arith::Div : Arith::Mul);
    } else if (negativeOrDivisor) {
        popOp(Arith::Mul);
    } else {
        popOp(Arith::DivR);
        inverted[p] = 0;
    }
}

void State::joinMemory(int32_t parent, const void* address, int32_t type, bool negativeOrDivisor)
{
    const std::size_t p = static_cast<std::size_t>(parent);
    // The first operand must be loaded, as there is nothing yet to combine it with in memory form;
    // later ones are read straight from memory by arith.
    if (!started[p]) {
        load(address, type);
        joinTop(parent, negativeOrDivisor);
        return;
    }
    if (node(parent).FuncIndex == fx::ADD) {
        arith(negativeOrDivisor ? Arith::Sub : Arith::Add, address, type);
    } else if (!inverted[p]) {
        arith(negativeOrDivisor ? Arith::Div : Arith::Mul, address, type);
    } else if (negativeOrDivisor) {
        arith(Arith::Mul, address, type);
    } else {
        arith(Arith::DivR, address, type);
        inverted[p] = 0;
    }
}

bool State::keepsResultOnStack(int32_t i) const
{
    // In any stack mode but 0 the entry's own ResultState decides, with 2 meaning memory. In mode
    // 0 a result stays on the stack only for the last entry, or when the next entry is at the same
    // level, has at most one operand and a class that is not negative.
    const TFunc& n = node(i);
    if (stackMode != 0)
        return n.ResultState != 2;
    if (i == last())
        return true;
    const TFunc& next = node(i + 1);
    return next.Level == n.Level && childCount(i + 1) <= 1 && classOf(next.FuncIndex) >= 0;
}

// Inlined into generateEntry, its one caller, as generateNode is.
[[gnu::always_inline]] inline void State::finishNode(int32_t i)
{
    TFunc& n = node(i);
    const std::size_t at = static_cast<std::size_t>(i);
    // ResultState only rises, to at least 1.
    n.ResultState = std::max(n.ResultState, 1);
    // Jumps and empty entries leave no value, so their operand flag is cleared.
    if (n.FuncIndex == fx::JMP || n.FuncIndex == fx::NOP) {
        onStack[at] = 0;
        return;
    }
    const int32_t parent = n.ParentIndex;
    // Read once: generating changes no entry's function.
    const int32_t parentFunction = parent > 0 ? node(parent).FuncIndex : fx::NOP;
    const bool parentIsIf = parentFunction == fx::IFNOP;
    if (parentIsIf && (n.OperandPos == 4 || n.OperandPos == 6)) {
        // A value of the conditional: whichever branch runs leaves it for the parent.
        if (n.Negate != 0)
            fchs();
        onStack[at] = 1;
        return;
    }
    // In stack mode 1 (nearly every compile) only the list pass keeps a result in memory.
    if (stackMode != 0 ? n.ResultState == 2 : !keepsResultOnStack(i)) {
        if (n.Negate != 0)
            fchs();
        // Negated before storing, so whoever reads the temporary gets the final value; it is kept
        // as Extended so no precision is lost.
        storePop(levelTemp(n.Level), vt::Extended);
        onStack[at] = 0;
        n.GeneratedState = 2;
        return;
    }
    onStack[at] = 1;
    n.GeneratedState = 1;
    const bool sumOrProduct = parentFunction == fx::ADD || parentFunction == fx::MUL;
    if (!sumOrProduct) {
        if (n.Negate != 0)
            fchs();
        return;
    }
    if (parentFunction == fx::ADD) {
        // In a sum the entry's own negation and a subtracting operator cancel: a negated term
        // under Sub is added.
        joinTop(parent, isNegativeTerm(i) != (n.Negate != 0));
    } else {
        // In a product a negation cannot merge with division, so it is applied to the value first.
        if (n.Negate != 0)
            fchs();
        joinTop(parent, isDivisor(i));
    }
}

// ---------------------------------------------------------------------------------
// Jumps of the conditional

void State::generateJump(int32_t i)
{
    // The parent conditional must have six operands. A conditional jump lands at the end of
    // operand 4 and the unconditional one at the end of operand 5; both are recorded with the end
    // of their instruction and filled by patchJumps.
    const TFunc& n = node(i);
    const std::span<const int32_t> operands = children[static_cast<std::size_t>(n.ParentIndex)];
    if (operands.size() != 6)
        throw std::logic_error("conditional without its six operands");
    if (n.OperandKind == jr::Always) {
        bytes({0xE9});
        imm32(0);
        jumps.push_back({code.size(), operands[5]});
        // Only one of the two values is ever on the stack.
        adjust(-1);
        return;
    }
    const int32_t left = operands[0];
    const int32_t right = operands[1];
    const bool leftStored = !onStack[static_cast<std::size_t>(left)];
    const bool rightStored = !onStack[static_cast<std::size_t>(right)];
    // The comparison wants the right value on top and the left below it. Stored operands are
    // loaded from their temporaries; when only the left was stored, it is loaded above the right
    // and fxch swaps the two.
    if (leftStored && rightStored) {
        load(levelTemp(node(left).Level), vt::Extended);
        load(levelTemp(node(right).Level), vt::Extended);
    } else if (leftStored) {
        load(levelTemp(node(left).Level), vt::Extended);
        fxch();
    } else if (rightStored) {
        load(levelTemp(node(right).Level), vt::Extended);
    }
    bytes({0xDE, 0xD9, 0xDF, 0xE0, 0x9E});  // fcompp; fnstsw ax; sahf
    // Both compared values are popped.
    adjust(-2);
    markUsed(1);
    // Kinds not listed fall back to the default condition.
    uint8_t condition = 0x85;
    switch (n.OperandKind) {
    case jr::E: condition = 0x84; break;
    case jr::EL: condition = 0x83; break;
    case jr::EB: condition = 0x86; break;
    case jr::B: condition = 0x82; break;
    case jr::L: condition = 0x87; break;
    default: condition = 0x85; break;
    }
    bytes({0x0F, condition});
    imm32(0);
    jumps.push_back({code.size(), operands[4]});
}

void State::patchJumps()
{
    // Needs CodeOffset and CodeLength of every entry, so it runs only after the whole list. With
    // jump.end at kHeader + 20 and a target of CodeOffset 40 and CodeLength 12, the displacement
    // is 52 - 20 = 32.
    if (!emitting())
        return;
    for (const Jump& jump : jumps) {
        const TFunc& target = node(jump.targetEntry);
        const int64_t end = static_cast<int64_t>(kHeader) + target.CodeOffset + target.CodeLength;
        const int32_t displacement = static_cast<int32_t>(end - static_cast<int64_t>(jump.end));
        std::memcpy(code.data() + jump.end - 4, &displacement, 4);
    }
}

// ---------------------------------------------------------------------------------
// Dispatch

[[gnu::always_inline]] inline void State::generateNode(int32_t i)
{
    TFunc& n = node(i);
    // Entries with a fixed form are emitted directly. All others are chosen by class: 1 to 5 are
    // functions, list routines are list calls, and every class but FrontEnd and Internal is a user
    // call; those two emit nothing.
    switch (n.FuncIndex) {
    case fx::NOP:
    case fx::PACKAGE:
    case fx::Compile:
        return;
    case fx::JMP: generateJump(i); return;
    case fx::FLD:
        // OperandKind 1 loads one, anything else zero.
        bytes({0xD9, static_cast<uint8_t>(n.OperandKind == 1 ? 0xE8 : 0xEE)});
        adjust(+1);
        return;
    case fx::LDA: {
        // The entry's Var1 pointer value itself is loaded, as a 64-bit integer.
        const void* cell = intCell(static_cast<int64_t>(reinterpret_cast<intptr_t>(n.Var1)));
        load(cell, kInt64);
        return;
    }
    case fx::LDSC: loadConst(n.b1); return;
    case fx::LDSF: load(n.Var1, varType(n.Var1)); return;
    case fx::LDSI: load(n.Var1 != nullptr ? n.Var1 : n.Var3, vt::Integer); return;
    case fx::FAVB: linearForm(n.a1, n.b1, n.Var1); return;
    case fx::IAVB: integerFormToEax(n.Var3 != nullptr ? n.Var3 : n.Var1, n.IntCoef, n.IntAddend); eaxToX87(); return;
    case fx::AIFB: scaledProductForm(n); return;
    case fx::AAI: integerCombinationToEax(n.IntFormVars, n.IntFormCoefs); eaxToX87(); return;
    case fx::AAF: realCombination(n.FormVars, n.FormCoefs); return;
    case fx::AFI: integerRealCombination(n.IntFormVars, n.FormCoefs); return;
    case fx::MAF: productForm(n); return;
    case fx::MUL: product(i); return;
    case fx::ADD: sum(i); return;
    case fx::LDSV: arrayElement(i); return;
    default: break;
    }
    const int32_t cls = classOf(n.FuncIndex);
    if (cls >= 1 && cls <= 5)
        function(i);
    else if (cls == fc::ListRoutine)
        listCall(i);
    else if (cls != fc::FrontEnd && cls != fc::Internal)
        userCall(i);
}

// The coefficient and addend that the front end took from around a node (2*f(x)+1,
// 10-if(...)) apply to the node's value however it was obtained, whatever its kind:
// a call, a shared result, a conditional, a list or an added routine.
void State::applyPostForm(int32_t i)
{
    const TFunc& n = node(i);
    // Sums and products skip it here. The coefficient comes before the addend: A = 2 and B = 1
    // turn 5 into 11.
    if (n.PostForm != 1 || n.FuncIndex == fx::ADD || n.FuncIndex == fx::MUL)
        return;
    mulConst(n.A);
    addConst(n.B);
}

// ---------------------------------------------------------------------------------
// Runs

void State::resetRun()
{
    // Prepares one pass over the list: code back to the header, the fix lists and jumps emptied,
    // the pools reset with their chunks kept, and the three per-entry flag arrays cut from one
    // byte buffer of 3n. The child lists are rebuilt from the list each run.
    const std::size_t n = list != nullptr ? list->size() : 0;
    // The header is room for the prologue, which assemble writes; nothing reads it before.
    code.rewind(kHeader);
    used.fill(false);
    hasCalls = false;
    foreignCall = false;
    hasEffects = false;
    foreignTemplate = false;
    depth = 0;
    measureMax = 0;
    overflow = false;
    jumps.clear();
    constants.reset();
    ripFixes.clear();
    data.reset();
    dataFixes.clear();
    // Cleared together with data.reset, since the pool's memory is about to be reused.
    levelBase = nullptr;
    sharedBase = nullptr;
    // Grown when needed and cleared in one fill (assign may fill twice).
    if (flags.size() < 3 * n)
        flags.resize(3 * n);
    if (n > 0)
        std::memset(flags.data(), 0, 3 * n);
    // The spans point into flags, so flags must not be resized between here and the end of the
    // run.
    onStack = std::span<uint8_t>(flags.data(), n);
    started = std::span<uint8_t>(flags.data() + n, n);
    inverted = std::span<uint8_t>(flags.data() + 2 * n, n);
    if (list == nullptr)
        children.build({});
    else if (listAsLowered)
        children.buildPostOrder(*list);
    else
        children.build(*list);
    // The post-order build is used only when Generate asks for it on this run.
    listAsLowered = false;  // for this run only
    recordedEnd = 0;
}

// Records, at the start of entry i, everything the entry can change: the tracked state, the code
// and jump sizes, its own three flags, and the started and inverted flags of its parent, which
// joinTop writes. rewindTo restores from these records.
void State::recordEntryStart(int32_t i)
{
    const std::size_t at = static_cast<std::size_t>(i);
    if (entryStarts.size() < list->size())
        entryStarts.resize(list->size());
    EntryStart& e = entryStarts[at];
    e.depth = depth;
    e.overflow = overflow;
    e.tracking = tracking;
    e.hasCalls = hasCalls;
    e.foreignCall = foreignCall;
    e.hasEffects = hasEffects;
    e.foreignTemplate = foreignTemplate;
    e.used = used;
    e.jumps = jumps.size();
    e.codeSize = code.size();
    const int32_t parent = node(i).ParentIndex;
    e.parent = parent > 0 && parent <= last() ? parent : 0;
    const std::size_t p = static_cast<std::size_t>(e.parent);
    e.flagBytes = {onStack[at], started[at], inverted[at], started[p], inverted[p]};
    recordedEnd = i + 1;
}

void State::rewindTo(int32_t i)
{
    // Undone from the last entry back, each to the flags it found, which leaves every
    // flag as it was when the run reached entry i.
    for (int32_t k = recordedEnd - 1; k >= i; --k) {
        const std::size_t at = static_cast<std::size_t>(k);
        const EntryStart& e = entryStarts[at];
        const std::size_t p = static_cast<std::size_t>(e.parent);
        if (e.parent != 0) {
            started[p] = e.flagBytes[3];
            inverted[p] = e.flagBytes[4];
        }
        onStack[at] = e.flagBytes[0];
        started[at] = e.flagBytes[1];
        inverted[at] = e.flagBytes[2];
    }
    // The deepest point stays that of every run, as it does over runs from the start.
    const EntryStart& e = entryStarts[static_cast<std::size_t>(i)];
    depth = e.depth;
    overflow = e.overflow;
    tracking = e.tracking;
    hasCalls = e.hasCalls;
    foreignCall = e.foreignCall;
    hasEffects = e.hasEffects;
    foreignTemplate = e.foreignTemplate;
    used = e.used;
    // Jumps and code recorded after entry i are dropped; the run then generates them again.
    jumps.resize(e.jumps);
    code.rewind(e.codeSize);
    recordedEnd = i;
}

// Entry 0 and parents outside 1 to n-1 are ignored, and operands keep their list order. With n = 4
// and entries 1 and 2 under entry 3, counting sets start[5] = 2 and the sums leave start[4] = 0;
// filling then moves start[4] to 2, so entry 3's operands are flat[0] and flat[1], from start[3]
// to start[4].
void ChildLists::build(const TArrayOfTFunc& list)
{
    const std::size_t n = list.size();
    // Both arrays only grow: a list no longer than an earlier one is indexed without
    // a call to size them.
    if (start_.size() < n + 2)
        start_.resize(n + 2);
    std::size_t* const start = start_.data();
    // Counted two places ahead, summed, then filled through the places one ahead,
    // which leaves start[k] at entry k's first operand.
    for (std::size_t k = 0; k < n + 2; ++k)
        start[k] = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const int32_t parent = list[i].ParentIndex;
        if (parent > 0 && static_cast<std::size_t>(parent) < n)
            ++start[static_cast<std::size_t>(parent) + 2];
    }
    for (std::size_t k = 2; k <= n + 1; ++k)
        start[k] += start[k - 1];
    if (flat_.size() < start[n + 1])
        flat_.resize(start[n + 1]);
    for (std::size_t i = 1; i < n; ++i) {
        const int32_t parent = list[i].ParentIndex;
        if (parent > 0 && static_cast<std::size_t>(parent) < n)
            flat_[start[static_cast<std::size_t>(parent) + 1]++] = static_cast<int32_t>(i);
    }
}

// For a list in which each entry directly follows the subtrees of its operands, found by walking
// back: the last operand is i-1, each earlier one stands before the subtree of the one after it,
// and subtree[i] counts entry i and everything under it. With leaves 1 and 2 and entry 3 of two
// operands, the walk takes 2, steps over its subtree of one to 1, and subtree[3] is 3.
void ChildLists::buildPostOrder(const TArrayOfTFunc& list)
{
    const std::size_t n = list.size();
    // The arrays only grow; every entry is at most one operand.
    if (start_.size() < n + 2)
        start_.resize(n + 2);
    if (flat_.size() < n)
        flat_.resize(n);
    if (subtree_.size() < n)
        subtree_.resize(n);
    std::size_t* const start = start_.data();
    int32_t* const flat = flat_.data();
    std::size_t* const subtree = subtree_.data();
    std::size_t taken = 0;
    start[0] = 0;
    for (std::size_t i = 1; i < n; ++i) {
        start[i] = taken;
        // The last operand stands just before the entry, each earlier one just
        // before the entries of the operand after it.
        const auto operands = static_cast<std::size_t>(list[i].OperandCount);
        std::size_t before = i - 1;
        for (std::size_t k = operands; k-- > 0;) {
            // If the walk reaches entry 0 before finding every operand, the list is not laid out
            // that way, and the general build takes over.
            if (before == 0) {
                build(list);  // not a list as lowered after all
                return;
            }
            flat[taken + k] = static_cast<int32_t>(before);
            before -= subtree[before];
        }
        subtree[i] = i - before;
        taken += operands;
    }
    start[n] = taken;
}

void State::generateEntry(int32_t i)
{
    // The post-form must act on the value before finishNode stores it or joins it into the parent.
    generateNode(i);
    if (node(i).PostForm == 1)
        applyPostForm(i);
    finishNode(i);
}

template <bool Recorded, class AfterEntry>
void State::runList(AfterEntry&& afterEntry, int32_t first)
{
    // afterEntry gets how far the depth rose above its level at the entry's start, because
    // measureMax is reset to the current depth for each entry; false from afterEntry stops the
    // pass after that entry. Empty entries still get an offset and a length of zero.
    const int32_t n = static_cast<int32_t>(list->size());
    for (int32_t i = first; i < n; ++i) {
        if constexpr (Recorded)
            recordEntryStart(i);
        const std::size_t start = code.size();
        const int32_t before = depth;
        measureMax = depth;
        if (node(i).FuncIndex != fx::NOP)
            generateEntry(i);
        node(i).CodeOffset = static_cast<int32_t>(start - kHeader);
        node(i).CodeLength = static_cast<int32_t>(code.size() - start);
        if (!afterEntry(i, measureMax - before))
            return;
    }
}

void State::trim()
{
    // Enough for any usual formula stays for the next compile.
    constexpr std::size_t kKeptBytes = 256 * 1024;
    // Code buffers and pools over 256 KiB are freed after placing; smaller ones stay for the next
    // compile.
    if (code.capacity() > kKeptBytes)
        code.release();
    constants.trim(kKeptBytes);
    data.trim(kKeptBytes);
}

uint64_t State::savedRegisters() const
{
    static_assert(sizeof used == 8 && sizeof reserved == 8, "one byte per register");
    // used and reserved are eight one-byte flags each; ORed as 64-bit words, byte r is set when
    // register r is saved.
    uint64_t usedBytes = 0;
    uint64_t reservedBytes = 0;
    std::memcpy(&usedBytes, used.data(), 8);
    std::memcpy(&reservedBytes, reserved.data(), 8);
    return usedBytes | reservedBytes;
}

std::size_t State::assemble(const uint8_t* dataBlock)
{
    // Writes into every movR11 that addressed a data cell that cell's address in the final data
    // block.
    for (const Fix& fix : dataFixes) {
        const uint64_t address = reinterpret_cast<uint64_t>(dataBlock + fix.offset);
        std::memcpy(code.data() + fix.at, &address, 8);
    }
    uint8_t pushes[8];
    std::size_t pushCount = 0;
    static constexpr uint8_t kPush[8] = {0x50, 0x53, 0x51, 0x52, 0x54, 0x55, 0x56, 0x57};
    // One byte per register, lowest first: most routines save none.
    for (uint64_t saved = savedRegisters(); saved != 0; saved &= saved - 1)
        pushes[pushCount++] = kPush[std::countr_zero(saved) / 8];
    // Entered with rsp = 8 mod 16; every push moves it by 8.
    const bool pad = hasCalls && pushCount % 2 == 0;
    static constexpr uint8_t kPadDown[4] = {0x48, 0x83, 0xEC, 0x08};
    static constexpr uint8_t kPadUp[4] = {0x48, 0x83, 0xC4, 0x08};

    // The prologue, just before the body.
    std::size_t start = kHeader;
    // The prologue is written backwards into the header space, ending just before the body, so the
    // routine begins at start.
    if (pad) {
        start -= sizeof kPadDown;
        std::memcpy(code.data() + start, kPadDown, sizeof kPadDown);
    }
    start -= pushCount;
    std::memcpy(code.data() + start, pushes, pushCount);
    // Without a destination the routine's only effect is its result: it may run twice.
    const bool storesResult = dest.Where != 0 && dest.Type != 0 && dest.Where != 5;
    if (!storesResult && !hasEffects) {
        // Code that calls nothing that could trap otherwise and leaves the control word
        // alone cannot fault with every exception masked, so it needs no fault window
        // on its first run.
        const auto& mark = foreignCall || foreignTemplate ? exco::kRunTwiceMark : exco::kContainedMark;
        start -= mark.size();
        std::memcpy(code.data() + start, mark.data(), mark.size());
    }

    if (pad)
        code.append(kPadUp, sizeof kPadUp);
    // The saved registers are restored in the reverse order of their pushes.
    for (std::size_t k = pushCount; k-- > 0;)
        code.push_back(static_cast<uint8_t>(pushes[k] + 8));
    appendResultStore();
    code.push_back(0xC3);
    if (constants.used() > 0) {
        // The constants start 16-byte aligned, as the routine does. The fewer than 16
        // bytes before them are int3: 16 are written at once and the buffer keeps those
        // it needs.
        const std::size_t poolStart = start + (code.size() - start + 15) / 16 * 16;
        std::memset(code.extend(16), 0xCC, 16);
        code.rewind(poolStart);
        // Every byte of the pool is copied in.
        constants.copyTo(code.extend(constants.used()));
        for (const Fix& fix : ripFixes) {
            const int64_t target = static_cast<int64_t>(poolStart + fix.offset);
            // Counted from the end of the 4 displacement bytes: fix.at 60 and a cell at pool
            // offset 32 with the pool at 112 give 144 - 64 = 80.
            const int32_t displacement = static_cast<int32_t>(target - static_cast<int64_t>(fix.at + 4));
            std::memcpy(code.data() + fix.at, &displacement, 4);
        }
    }
    // Place cuts the routine out of the buffer from here.
    return start;
}

void State::appendResultStore()
{
    exco::CodeBuffer& out = code;
    // Nothing is stored when Where is 0 or 5 or Type is 0. Otherwise the top value is stored,
    // popping, and then loaded back so it stays the routine's result; types other than Single,
    // Double and Extended go as 32-bit integers.
    if (dest.Where == 0 || dest.Type == 0 || dest.Where == 5)
        return;
    int32_t type = dest.Type;
    if (type != vt::Single && type != vt::Double && type != vt::Extended)
        type = vt::Integer;
    uint8_t opcode = 0xDB;
    uint8_t storeReg = 3;
    uint8_t loadReg = 0;
    switch (type) {
    case vt::Single: opcode = 0xD9; storeReg = 3; loadReg = 0; break;
    case vt::Double: opcode = 0xDD; storeReg = 3; loadReg = 0; break;
    case vt::Extended: opcode = 0xDB; storeReg = 7; loadReg = 5; break;
    default: opcode = 0xDB; storeReg = 3; loadReg = 0; break;
    }
    const auto append32 = [&out](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    // Where 1 to 4 names the caller's base register, used with dest.Disp; any other value is taken
    // as an absolute address.
    if (dest.Where >= 1 && dest.Where <= 4) {
        // [reg + disp32] with the caller's register; eax, ebx, ecx, edx are x86 0, 3, 1, 2.
        static constexpr uint8_t kBase[4] = {0, 3, 1, 2};
        const uint8_t base = kBase[dest.Where - 1];
        for (const uint8_t reg : {storeReg, loadReg}) {
            out.push_back(opcode);
            out.push_back(static_cast<uint8_t>(0x80 | (reg << 3) | base));
            append32(static_cast<uint32_t>(dest.Disp));
        }
        return;
    }
    // An absolute address, through r11; what was stored is loaded back as the result.
    for (const uint8_t reg : {storeReg, loadReg}) {
        out.push_back(0x49);
        out.push_back(0xBB);
        const uint64_t address = static_cast<uint64_t>(dest.Where);
        for (int k = 0; k < 8; ++k)
            out.push_back(static_cast<uint8_t>(address >> (8 * k)));
        out.push_back(0x41);
        out.push_back(opcode);
        out.push_back(static_cast<uint8_t>((reg << 3) | 3));
    }
}

// ---------------------------------------------------------------------------------
// TCompiler

TCompiler::TCompiler(const TArrayFuncList& table) : s_(std::make_unique<State>(table)) {}

TCompiler::~TCompiler() = default;

// Must come before Generate or Compile: it sets the variables, destination and modes, and selects
// emitting by setting key to kEmit.
void TCompiler::InitEmit(const TVarList& variables, const TDestination& dest, uint8_t option, uint8_t stackMode,
                         int32_t tempType, int32_t constType, int32_t depthLimit)
{
    s_->variables = &variables;
    s_->dest = dest;
    s_->option = option;
    s_->stackMode = stackMode;
    s_->tempType = tempType;
    s_->constType = constType;
    s_->depthLimit = depthLimit;
    s_->key = kEmit;
    s_->tracking = true;
}

void TCompiler::SetVariablesVersion(uint64_t version) { s_->variablesVersion = version; }

void TCompiler::InitMeasure(const TVarList& variables, int32_t tempType, int32_t constType, int32_t depthLimit)
{
    s_->variables = &variables;
    s_->stackMode = 1;
    s_->tempType = tempType;
    s_->constType = constType;
    s_->depthLimit = depthLimit;
    s_->key = kMeasure;
    s_->tracking = true;
    // Cleared so that a later FirstEntryAboveLimit cannot resume from a run recorded before this
    // call.
    s_->recordedEnd = 0;
}

// growth[i] is how far entry i raised the depth, and overallMax is the deepest point of the whole
// pass.
void TCompiler::MeasureGrowth(TArrayOfTFunc& list, int32_t& overallMax, std::vector<int32_t>& growth)
{
    s_->list = &list;
    s_->resetRun();
    s_->maxDepth = 0;
    growth.assign(list.size(), 0);
    s_->runList([&](int32_t i, int32_t grew) {
        growth[static_cast<std::size_t>(i)] = grew;
        return true;
    });
    overallMax = s_->maxDepth;
}

// Returns the first entry whose depth passes depthLimit, or 0 when none does.
int32_t TCompiler::FirstEntryAboveLimit(TArrayOfTFunc& list, int32_t resumeAt)
{
    State& s = *s_;
    // Only a run of this list that stopped after resumeAt is gone on with; the flags
    // were sized for its length.
    const bool resumes = resumeAt >= 1 && resumeAt < s.recordedEnd && s.list == &list &&
                         s.onStack.size() == list.size() && s.key == kMeasure;
    s.list = &list;
    if (resumes)
        s.rewindTo(resumeAt);
    else
        s.resetRun();
    int32_t found = 0;
    s.runList<true>(
        [&](int32_t i, int32_t) {
            if (s.measureMax > s.depthLimit) {
                found = i;
                return false;
            }
            return true;
        },
        resumes ? resumeAt : 1);
    return found;
}

void TCompiler::Compile(TArrayOfTFunc& list, TFunction& func, std::size_t levelSlots, std::size_t sharedSlots)
{
    // Place must follow Generate on the same list, as it assembles the code that Generate left.
    Generate(list, levelSlots, sharedSlots);
    Place(func);
}

int32_t TCompiler::Generate(TArrayOfTFunc& list, std::size_t levelSlots, std::size_t sharedSlots,
                            std::vector<int32_t>* growth, bool unmarked)
{
    State& s = *s_;
    s.list = &list;
    s.key = kEmit;
    recompiled_ = false;
    s.maxDepth = 0;
    // Slots of computations shared between functions of the same argument, and the
    // highest level, in one pass.
    if (!unmarked || levelSlots == 0) {
        int32_t highestLevel = 0;
        for (const TFunc& f : list) {
            highestLevel = std::max(highestLevel, f.Level);
            if (f.Role != 0)
                sharedSlots = std::max(sharedSlots, static_cast<std::size_t>(std::max(f.SharedTemp, 0)) + 1);
            for (const TSharedKey& key : f.SharedKeys)
                sharedSlots = std::max(sharedSlots, static_cast<std::size_t>(std::max(key.Temp, 0)) + 1);
        }
        if (levelSlots == 0)
            levelSlots = static_cast<std::size_t>(highestLevel) + 2;
    }
    // Both counts are at least 1.
    s.levelSlots = std::max<std::size_t>(levelSlots, 1);
    s.sharedSlots = std::max<std::size_t>(sharedSlots, 1);
    s.listAsLowered = unmarked;
    s.resetRun();
    if (growth != nullptr) {
        growth->assign(list.size(), 0);
        s.runList([&](int32_t i, int32_t grew) {
            (*growth)[static_cast<std::size_t>(i)] = grew;
            return true;
        });
    } else {
        s.runList([](int32_t, int32_t) { return true; });
    }
    s.patchJumps();
    return s.maxDepth;
}

void TCompiler::Place(TFunction& func)
{
    State& s = *s_;
    // A mode-1 run that overflowed the stack is generated once more in mode 0, where
    // keepsResultOnStack stores results in memory, and recompiled_ reports it.
    if (s.stackMode == 1 && s.overflow) {
        s.stackMode = 0;
        s.maxDepth = 0;
        recompiled_ = true;
        s.resetRun();
        s.runList([](int32_t, int32_t) { return true; });
        s.patchJumps();
    }
    maxDepth_ = s.maxDepth;
    std::shared_ptr<uint8_t[]> data;
    // With no data cells there is no data block and ConstHead is null.
    if (s.data.used() > 0) {
        data = std::make_shared<uint8_t[]>(s.data.used());
        s.data.copyTo(data.get());
    }
    const std::size_t start = s.assemble(data.get());
    const std::span<const uint8_t> routine(s.code.data() + start, s.code.size() - start);
    // Read before the move below, which empties data; the block is handed to ExecArena together
    // with the code.
    func.ConstHead = data.get();
    const uintptr_t entry = exco::ExecArena::instance().place(routine, std::move(data));
    func.Entry = static_cast<intptr_t>(entry);
    func.Code = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(entry), routine.size());
    s.trim();
}

// Compares the table's identity, not its contents.
bool TCompiler::Uses(const TArrayFuncList& table) const { return &s_->table == &table; }

std::array<int32_t, 8> TCompiler::UsedRegisters() const
{
    const uint64_t saved = s_->savedRegisters();
    std::array<int32_t, 8> out{};
    // Reads bit 0 of each register's byte.
    for (std::size_t r = 0; r < out.size(); ++r)
        out[r] = static_cast<int32_t>((saved >> (8 * r)) & 1);
    return out;
}

void TCompiler::SetReservedRegisters(const std::array<int32_t, 8>& reserved)
{
    State& s = *s_;
    // Reserved registers are saved by the prologue even when the routine does not use them,
    // through savedRegisters.
    for (std::size_t r = 0; r < reserved.size(); ++r)
        s.reserved[r] = reserved[r] != 0;
}
