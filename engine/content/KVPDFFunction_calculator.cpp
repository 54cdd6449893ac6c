// Type 4 functions: a program in the PostScript calculator's small language, compiled once to
// a flat list of instructions (the procedures of if and ifelse become jumps) and run on a stack
// of numbers and booleans for each evaluation.
#include "KVPDFFunction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::calculator {

// The first three do not stand for words of the language: compile() emits them for numbers and for
// the branches of if and ifelse. The rest match the table in operatorNamed() one to one.
enum class Op : uint8_t {
    Push,
    Jump,
    JumpUnless,
    Abs,
    Add,
    Atan,
    Ceiling,
    Cos,
    Cvi,
    Cvr,
    Div,
    Exp,
    Floor,
    Idiv,
    Ln,
    Log,
    Mod,
    Mul,
    Neg,
    Round,
    Sin,
    Sqrt,
    Sub,
    Truncate,
    And,
    Bitshift,
    Eq,
    False,
    Ge,
    Gt,
    Le,
    Lt,
    Ne,
    Not,
    Or,
    True,
    Xor,
    Copy,
    Dup,
    Exch,
    Index,
    Pop,
    Roll,
};

// One stack slot. Booleans are held as 0 or 1 in `number`, so comparisons and jumps need not look
// at `kind`; it decides between logical and bitwise operators and whether arithmetic stays
// integer.
struct Value {
    enum Kind : uint8_t { Real, Integer, Boolean };
    double number = 0;
    Kind kind = Real;
};

// A target is an index into the whole program, not an offset. It may equal the program's length,
// which ends the run.
struct Instruction {
    Op op = Op::Push;
    Value value;       // Push
    size_t target = 0; // Jump, JumpUnless: where to go on
};

// A number as the 32-bit integer the language's integer operators take: truncated, and held
// to the type's range (a real past it, or one that is not finite, has no integer of its own).
int32_t whole(double x)
{
    if (!std::isfinite(x))
        return 0;
    // Clamping comes before the cast because converting a double outside the type's range is
    // undefined. So -2.7 gives -2 and 3e9 gives 2147483647.
    return int32_t(std::clamp(std::trunc(x), double(INT32_MIN), double(INT32_MAX)));
}

// The search is linear, but it runs only while a program is compiled. The words if and ifelse are
// left out on purpose of the table's use: compile() takes them right after a procedure, and
// anywhere else they make the program fail.
std::optional<Op> operatorNamed(QByteArrayView name)
{
    static const std::pair<const char *, Op> names[] = {
        {"abs", Op::Abs},
        {"add", Op::Add},
        {"atan", Op::Atan},
        {"ceiling", Op::Ceiling},
        {"cos", Op::Cos},
        {"cvi", Op::Cvi},
        {"cvr", Op::Cvr},
        {"div", Op::Div},
        {"exp", Op::Exp},
        {"floor", Op::Floor},
        {"idiv", Op::Idiv},
        {"ln", Op::Ln},
        {"log", Op::Log},
        {"mod", Op::Mod},
        {"mul", Op::Mul},
        {"neg", Op::Neg},
        {"round", Op::Round},
        {"sin", Op::Sin},
        {"sqrt", Op::Sqrt},
        {"sub", Op::Sub},
        {"truncate", Op::Truncate},
        {"and", Op::And},
        {"bitshift", Op::Bitshift},
        {"eq", Op::Eq},
        {"false", Op::False},
        {"ge", Op::Ge},
        {"gt", Op::Gt},
        {"le", Op::Le},
        {"lt", Op::Lt},
        {"ne", Op::Ne},
        {"not", Op::Not},
        {"or", Op::Or},
        {"true", Op::True},
        {"xor", Op::Xor},
        {"copy", Op::Copy},
        {"dup", Op::Dup},
        {"exch", Op::Exch},
        {"index", Op::Index},
        {"pop", Op::Pop},
        {"roll", Op::Roll},
    };
    for (const auto &[text, op] : names)
        if (name == QByteArrayView(text))
            return op;
    return std::nullopt;
}

// Splits the program into views of its bytes without copying, so the text must outlive both this
// object and its tokens. Compiled instructions keep no views.
class Tokens {
public:
    explicit Tokens(const QByteArray &text) : m_text(text) { }
    // The next token ("{", "}", a number or a word), empty at the end; comments are skipped.
    QByteArrayView next()
    {
        const qsizetype size = m_text.size();
        while (m_at < size) {
            const char c = m_text[m_at];
            if (c == '%') {
                // The line end itself is left for the next round of the loop, which skips it as
                // white space.
                while (m_at < size && m_text[m_at] != '\n' && m_text[m_at] != '\r')
                    ++m_at;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0') {
                ++m_at;
            } else {
                break;
            }
        }
        if (m_at >= size)
            return {};
        const qsizetype start = m_at;
        if (m_text[m_at] == '{' || m_text[m_at] == '}') {
            ++m_at;
            return QByteArrayView(m_text).sliced(start, 1);
        }
        // The null byte is tested apart because it ends the string literal and so cannot be a
        // member of the set.
        while (m_at < size && !QByteArrayView(" \t\n\r\f%{}()<>[]/").contains(m_text[m_at]) && m_text[m_at] != '\0')
            ++m_at;
        // Taking the stray delimiter as a token of one byte keeps the reader moving and leaves the
        // empty token to mean the end alone. compile() then refuses it, since it is neither an
        // operator nor a number.
        if (m_at == start) // a delimiter the language has no use for
            ++m_at;
        return QByteArrayView(m_text).sliced(start, m_at - start);
    }
    // Reads ahead by running next() and putting the position back, so a following next() gives the
    // same token.
    QByteArrayView peek()
    {
        const qsizetype at = m_at;
        const QByteArrayView token = next();
        m_at = at;
        return token;
    }

private:
    const QByteArray &m_text;
    qsizetype m_at = 0;
};

// A number token, read without the locale: digits with an optional sign, point and exponent.
std::optional<Value> numberOf(QByteArrayView token)
{
    bool ok = false;
    const QByteArray text = token.toByteArray();
    const bool integer = !token.contains('.') && !token.contains('e') && !token.contains('E');
    if (integer) {
        const qlonglong value = text.toLongLong(&ok);
        // An integer too large for 32 bits falls through and is read as a real: 3000000000 becomes
        // a Real of that value.
        if (ok && value >= INT32_MIN && value <= INT32_MAX)
            return Value{double(value), Value::Integer};
    }
    const double value = text.toDouble(&ok); // QByteArray::toDouble is locale-independent
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return Value{value, Value::Real};
}

// The instructions of one procedure up to its "}", appended to `code`; false when it does not
// parse.
bool compile(Tokens &tokens, std::vector<Instruction> &code, int depth)
{
    // Nested procedures recurse on the native stack, so the depth is bounded to keep a long run of
    // "{" from exhausting it.
    if (depth > 64)
        return false;
    for (;;) {
        const QByteArrayView token = tokens.next();
        if (token.isEmpty())
            return false; // no closing brace
        if (token == "}")
            return true;
        if (token == "{") {
            // A procedure is only ever the operand of if or ifelse.
            const size_t test = code.size();
            // The condition is already on the stack when a procedure begins, so the jump can go
            // ahead of its body. Its target is not known yet and is filled in by index, because
            // the nested compile() may reallocate `code` and leave a reference dangling.
            code.push_back({Op::JumpUnless, {}, 0});
            if (!compile(tokens, code, depth + 1))
                return false;
            if (tokens.peek() == "{") {
                tokens.next();
                const size_t skip = code.size();
                // Ends the first branch by jumping over the second. In "{0 gt {1} {2} ifelse}",
                // JumpUnless is at 2, this Jump at 4 and the second branch at 5, so the targets
                // become 5 and 6, the latter being the end of the program.
                code.push_back({Op::Jump, {}, 0});
                code[test].target = code.size();
                if (!compile(tokens, code, depth + 1) || tokens.next() != "ifelse")
                    return false;
                code[skip].target = code.size();
            } else {
                if (tokens.next() != "if")
                    return false;
                // A false condition goes on right after the body. In "{dup 0 lt {neg} if}",
                // JumpUnless is at 3 and Neg at 4, so the target is 5.
                code[test].target = code.size();
            }
            continue;
        }
        if (const std::optional<Op> op = operatorNamed(token)) {
            code.push_back({*op, {}, 0});
            continue;
        }
        const std::optional<Value> number = numberOf(token);
        if (!number)
            return false;
        code.push_back({Op::Push, *number, 0});
    }
}

// Holds a compiled program that evaluation does not change; the stack is local to each run.
class CalculatorFunction final : public KVPDFFunction {
public:
    explicit CalculatorFunction(std::vector<Instruction> code) : m_code(std::move(code)) { }
    // Must run before the function is evaluated, because inputs() and outputs() are both 0 until
    // then. The number of outputs comes from the Range and is not compared with what the program
    // leaves behind.
    void setUp(std::vector<double> domain, std::vector<double> range)
    {
        m_outputs = range.size() / 2;
        m_domain = std::move(domain);
        m_range = std::move(range);
    }

protected:
    void compute(std::span<const double> in, std::span<double> out) const override;

private:
    std::vector<Instruction> m_code;
};

// Must stay at least kMaxIO, since compute() pushes the inputs without testing for room.
constexpr size_t kStackSize = 100;

// Runs the instructions in order on a fresh stack. Every jump goes forward, so a run takes at most
// as many steps as there are instructions. A shortfall or a failed operator leaves the loop, and
// the outputs are then read from the stack as it stands.
void CalculatorFunction::compute(std::span<const double> in, std::span<double> out) const
{
    std::array<Value, kStackSize> stack;
    size_t top = 0; // values on the stack
    // The first input ends up deepest. Inputs count as reals even when whole, so adding an integer
    // to one gives a real.
    for (const double x : in)
        stack[top++] = Value{x, Value::Real};
    const auto integral = [](double x) { return std::isfinite(x) && x == std::trunc(x) && std::fabs(x) <= INT32_MAX; };
    // A result of two integers stays one while it fits, as in the language itself.
    const auto arithmetic = [&](double result, const Value &a, const Value &b) {
        // 7 times 2 stays the integer 14, while 2000000000 plus itself is past the limit and
        // becomes a real.
        const bool whole = a.kind == Value::Integer && b.kind == Value::Integer && integral(result);
        return Value{result, whole ? Value::Integer : Value::Real};
    };
    for (size_t pc = 0; pc < m_code.size(); ++pc) {
        const Instruction &instruction = m_code[pc];
        // Operands each operator takes off the stack; a shortfall stops the program.
        size_t needs = 0;
        // Copy, Index and Roll are counted only for their fixed operands here. How many more
        // values they need depends on those operands, so their own cases check it.
        switch (instruction.op) {
        case Op::Push:
        case Op::Jump:
        case Op::True:
        case Op::False: needs = 0; break;
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Idiv:
        case Op::Mod:
        case Op::Atan:
        case Op::Exp:
        case Op::And:
        case Op::Or:
        case Op::Xor:
        case Op::Bitshift:
        case Op::Eq:
        case Op::Ne:
        case Op::Gt:
        case Op::Ge:
        case Op::Lt:
        case Op::Le:
        case Op::Exch:
        case Op::Roll: needs = 2; break;
        default: needs = 1; break;
        }
        // This leaves the loop, not a switch, and the operands that were there stay on the stack
        // as possible outputs.
        if (top < needs)
            break;
        // Null below two values, which does no harm: the operators that use `a` need two and have
        // been stopped above.
        Value *a = top >= 2 ? &stack[top - 2] : nullptr; // first operand of two
        // On an empty stack this names slot 0, just to have a valid element to refer to. The
        // operators that get here with nothing on the stack do not use it.
        Value &last = stack[top - (top ? 1 : 0)];
        // A copy, so the cases below can overwrite the slot and still use the operand's old value.
        const double x = last.number;
        bool failed = false;
        switch (instruction.op) {
        case Op::Push:
            if (top == kStackSize)
                failed = true;
            else
                stack[top++] = instruction.value;
            break;
        // One less than the target, because the loop adds one before the next instruction. The
        // target is at least 1, as the jump itself comes before it.
        case Op::Jump: pc = instruction.target - 1; break;
        case Op::JumpUnless:
            --top;
            // Only zero counts as false, whatever the kind, so a plain number works as a condition
            // too.
            if (stack[top].number == 0)
                pc = instruction.target - 1;
            break;
        case Op::Abs: last.number = std::fabs(x); break;
        case Op::Neg: last.number = -x; break;
        case Op::Ceiling: last.number = std::ceil(x); break;
        case Op::Floor: last.number = std::floor(x); break;
        // Halves go up, toward positive infinity: 2.5 gives 3 and -2.5 gives -2. std::round would
        // give -3 for the latter.
        case Op::Round: last.number = std::floor(x + 0.5); break;
        case Op::Truncate: last.number = std::trunc(x); break;
        case Op::Cvi:
            // A value with no integer in range stops the program and stays on the stack unchanged.
            if (!integral(std::trunc(x)))
                failed = true;
            else
                last = Value{std::trunc(x), Value::Integer};
            break;
        case Op::Cvr: last.kind = Value::Real; break;
        case Op::Sqrt:
            // A negative operand stops the program with 0 in its place; the max() keeps a NaN off
            // the stack.
            failed = x < 0;
            last = Value{std::sqrt(std::max(0.0, x)), Value::Real};
            break;
        // Angles are in degrees: 30 gives 0.5, to rounding.
        case Op::Sin: last = Value{std::sin(x * std::numbers::pi / 180), Value::Real}; break;
        case Op::Cos: last = Value{std::cos(x * std::numbers::pi / 180), Value::Real}; break;
        case Op::Ln:
        case Op::Log:
            failed = x <= 0;
            last = Value{x > 0 ? (instruction.op == Op::Ln ? std::log(x) : std::log10(x)) : 0, Value::Real};
            break;
        case Op::Not:
            // Logical for a boolean and bitwise for a number: not of 5 is -6.
            if (last.kind == Value::Boolean)
                last.number = last.number == 0 ? 1 : 0;
            else
                last = Value{double(~kvpdf::calculator::whole(x)), Value::Integer};
            break;
        // The two-operand cases write the result over the lower operand and then drop the upper
        // one. The order matters, because `last` is still read while the result is worked out.
        case Op::Add: *a = arithmetic(a->number + x, *a, last), --top; break;
        case Op::Sub: *a = arithmetic(a->number - x, *a, last), --top; break;
        case Op::Mul: *a = arithmetic(a->number * x, *a, last), --top; break;
        case Op::Div:
            // The quotient is a real even for two integers, so 6 by 2 gives a real 3. A zero
            // divisor leaves 0 as the result and ends the run.
            failed = x == 0;
            *a = Value{x == 0 ? 0 : a->number / x, Value::Real}, --top;
            break;
        case Op::Idiv:
        case Op::Mod: {
            // 64-bit operands, because the smallest 32-bit integer divided by -1 does not fit in
            // 32 bits. Division truncates toward zero and the remainder takes the dividend's sign:
            // -7 by 2 gives -3 and -1.
            const int64_t dividend = kvpdf::calculator::whole(a->number), divisor = kvpdf::calculator::whole(x);
            failed = divisor == 0;
            const int64_t result = divisor == 0 ? 0 : instruction.op == Op::Idiv ? dividend / divisor : dividend % divisor;
            *a = Value{double(result), Value::Integer}, --top;
            break;
        }
        case Op::Atan: {
            // Degrees from 0 to 360, the angle of (den, num).
            double angle = (a->number == 0 && x == 0) ? 0 : std::atan2(a->number, x) * 180 / std::numbers::pi;
            // atan2 answers from -180 to 180 degrees, so the lower half is moved up: -1 over 0 is
            // -90 and becomes 270.
            if (angle < 0)
                angle += 360;
            failed = a->number == 0 && x == 0;
            *a = Value{angle, Value::Real}, --top;
            break;
        }
        case Op::Exp: {
            const double power = std::pow(a->number, x);
            // Catches overflow, a negative power of 0 and a fractional power of a negative base
            // alike; each leaves 0 and stops the program.
            failed = !std::isfinite(power);
            *a = Value{std::isfinite(power) ? power : 0, Value::Real}, --top;
            break;
        }
        case Op::And:
        case Op::Or:
        case Op::Xor:
            // One boolean operand is enough to make the operation logical. Two numbers are
            // combined bit by bit instead: 12 and 10 give 8.
            if (a->kind == Value::Boolean || last.kind == Value::Boolean) {
                const bool p = a->number != 0, q = x != 0;
                const bool r = instruction.op == Op::And ? p && q : instruction.op == Op::Or ? p || q : p != q;
                *a = Value{r ? 1.0 : 0.0, Value::Boolean};
            } else {
                const int32_t p = kvpdf::calculator::whole(a->number), q = kvpdf::calculator::whole(x);
                const int32_t r = instruction.op == Op::And ? p & q : instruction.op == Op::Or ? p | q : p ^ q;
                *a = Value{double(r), Value::Integer};
            }
            --top;
            break;
        case Op::Bitshift: {
            const auto value = uint32_t(kvpdf::calculator::whole(a->number));
            // Clamped while still a double, so that a huge shift can be converted to int.
            const int shift = int(std::clamp(x, -32.0, 32.0));
            // Shifting a 32-bit value by 32 or more is undefined in C++, hence the explicit 0. The
            // value is unsigned, so a right shift brings in zeros: -1 shifted by -28 gives 15.
            const uint32_t r = shift >= 32 || shift <= -32 ? 0 : shift >= 0 ? value << shift : value >> -shift;
            *a = Value{double(int32_t(r)), Value::Integer}, --top;
            break;
        }
        // Comparisons look at the numbers alone and ignore the kinds, so true equals 1.
        case Op::Eq: *a = Value{a->number == x ? 1.0 : 0.0, Value::Boolean}, --top; break;
        case Op::Ne: *a = Value{a->number != x ? 1.0 : 0.0, Value::Boolean}, --top; break;
        case Op::Gt: *a = Value{a->number > x ? 1.0 : 0.0, Value::Boolean}, --top; break;
        case Op::Ge: *a = Value{a->number >= x ? 1.0 : 0.0, Value::Boolean}, --top; break;
        case Op::Lt: *a = Value{a->number < x ? 1.0 : 0.0, Value::Boolean}, --top; break;
        case Op::Le: *a = Value{a->number <= x ? 1.0 : 0.0, Value::Boolean}, --top; break;
        case Op::True:
        case Op::False:
            if (top == kStackSize)
                failed = true;
            else
                stack[top++] = Value{instruction.op == Op::True ? 1.0 : 0.0, Value::Boolean};
            break;
        case Op::Dup:
            if (top == kStackSize)
                failed = true;
            else
                stack[top] = stack[top - 1], ++top;
            break;
        case Op::Pop: --top; break;
        case Op::Exch: std::swap(*a, last); break;
        case Op::Copy: {
            // The count is taken off first and is not among the values copied. With 1 2 3 on the
            // stack, "2 copy" leaves 1 2 3 2 3.
            --top;
            const double n = x;
            if (!integral(n) || n < 0 || size_t(n) > top || top + size_t(n) > kStackSize) {
                failed = true;
                break;
            }
            std::copy_n(stack.begin() + (top - size_t(n)), size_t(n), stack.begin() + top);
            top += size_t(n);
            break;
        }
        case Op::Index: {
            // n on top; the element n below the one under it takes its place.
            const double n = x;
            // `top` still includes n itself, hence the 2. With 5 6 7 on the stack, "1 index" makes
            // `top` 4 and fetches slot 1, the 6; an index of 0 repeats the 7.
            if (!integral(n) || n < 0 || size_t(n) + 2 > top) {
                failed = true;
                break;
            }
            last = stack[top - 2 - size_t(n)];
            break;
        }
        case Op::Roll: {
            const double n = a->number, j = x;
            top -= 2;
            // n may not exceed what is left once both operands are gone. On failure they stay
            // removed, and the values beneath them remain as outputs.
            if (!integral(n) || !integral(j) || n < 0 || size_t(n) > top) {
                failed = true;
                break;
            }
            const auto count = int64_t(n);
            if (count > 0) {
                // Brings j into 0 to count - 1, also when it is negative, since % keeps the
                // dividend's sign. With 1 2 3 on the stack, "3 1 roll" gives 3 1 2, and "3 -1
                // roll" turns -1 into 2 and gives 2 3 1.
                const int64_t by = ((int64_t(j) % count) + count) % count;
                // Rolling up by j moves the top j elements below the others.
                std::rotate(stack.begin() + (top - size_t(count)), stack.begin() + (top - size_t(by)), stack.begin() + top);
            }
            break;
        }
        }
        // The break statements above leave only the switch, so this flag is what carries a failure
        // out to the loop.
        if (failed)
            break;
    }
    // The outputs are the values left on top; a stack that holds too few gives 0 for the rest.
    const size_t n = out.size();
    // Values below the top n are ignored. With three outputs and only 4 5 on the stack, the result
    // is 4 5 0, filled from the bottom. Booleans come out as 0 or 1.
    for (size_t j = 0; j < n; ++j)
        out[j] = top >= n ? stack[top - n + j].number : j < top ? stack[j].number : 0;
}

} // namespace kvpdf::calculator

// Parses the program once, so a syntax error shows up here and not during evaluation. Text after
// the outermost closing brace is not looked at. An empty program "{}" is valid and hands its
// inputs on as outputs.
std::shared_ptr<KVPDFFunction> KVPDFFunction::readCalculator(const QByteArray &program, std::vector<double> domain,
                                                             std::vector<double> range)
{
    kvpdf::calculator::Tokens tokens(program);
    if (tokens.next() != "{")
        return nullptr;
    std::vector<kvpdf::calculator::Instruction> code;
    if (!kvpdf::calculator::compile(tokens, code, 0))
        return nullptr;
    auto function = std::make_shared<kvpdf::calculator::CalculatorFunction>(std::move(code));
    function->setUp(std::move(domain), std::move(range));
    return function;
}
