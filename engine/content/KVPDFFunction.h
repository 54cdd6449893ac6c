#pragma once
// A PDF function read once from its object and evaluated many times: sampled (type 0),
// exponential (type 2), stitching (type 3) and PostScript calculator (type 4) functions, and an
// array of one-output functions taken as one function of as many outputs (as a shading's or a
// tint transform's /Function may be written).
//
// Evaluation clips each input to the Domain and each output to the Range (where the function
// has one), so no evaluation answers a value outside what the function declares. Sampled
// functions interpolate linearly between samples in every input (a cubic Order is read as
// linear: it only smooths between the same samples).
//
// Bad input: read() answers null for an object that is no function of these kinds or whose
// entries are unusable (a Domain or Range of odd length, a sample table past kMaxSamples, a
// calculator program that does not parse, stitching nested past kMaxDepth, a function whose
// inputs or outputs do not match where it is used). Samples cut short read as 0. A calculator
// program that pops an empty stack, divides by zero or overflows its stack stops there: the
// outputs are what the stack holds, 0 for what it lacks. Nothing here throws, nothing logs.
// Threads: a read function is immutable; evaluate() may run on many threads at once.
#include "KVPDFObject.h"

#include <QByteArray>

#include <memory>
#include <span>
#include <vector>

class KVPDFFunction {
public:
    static constexpr size_t kMaxSamples = size_t(1) << 20; // values of a sampled table
    static constexpr int kMaxDepth = 8;                    // nesting of stitching functions
    static constexpr size_t kMaxIO = 32;                   // inputs and outputs

    // The function `object` (a dictionary, a stream, or an array of one-output functions of
    // one input each) describes, or null. `inputs` and `outputs` (0: any) are what the caller
    // needs; a function of other counts is refused.
    static std::shared_ptr<const KVPDFFunction> read(const KVPDFObjectPtr &object, size_t inputs = 0, size_t outputs = 0);

    virtual ~KVPDFFunction() = default;
    size_t inputs() const { return m_domain.size() / 2; }
    size_t outputs() const { return m_outputs; }
    // `in` holds inputs() values (missing ones read as the Domain's lower end); `out` gets
    // outputs() values (extra slots are left as they are).
    void evaluate(std::span<const double> in, std::span<double> out) const;

protected:
    KVPDFFunction() = default;
    // Inputs already clipped to the Domain; `out` has outputs() slots.
    virtual void compute(std::span<const double> in, std::span<double> out) const = 0;
    static std::shared_ptr<KVPDFFunction> readAt(const KVPDFObjectPtr &object, int depth);
    // Type 4, from its program's bytes (KVPDFFunction_calculator.cpp).
    static std::shared_ptr<KVPDFFunction> readCalculator(const QByteArray &program, std::vector<double> domain,
                                                         std::vector<double> range);

    std::vector<double> m_domain; // 2 a input
    std::vector<double> m_range;  // 2 an output, or empty
    size_t m_outputs = 0;
};
