/*
 * Builds function objects from PDF dictionaries, streams and arrays, and evaluates them. read()
 * resolves the object and hands it to readAt(), which checks the entries the kinds share and
 * passes Domain and Range to the make() of the matching class; make() answers null unless its own
 * entries fit. Stitching and joined functions go back to readAt() for their parts, one level
 * deeper. evaluate() clips the inputs, lets the class's compute() fill a local buffer and clips
 * the results into the caller's span. The size checks made while reading are what let compute()
 * index its tables and fixed arrays without checks.
 */
#include "KVPDFFunction.h"

#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

// Named, not anonymous: the library compiles in batches of several sources.
namespace kvpdf::function {

// The numbers of an array, or none when it is not an array of numbers.
std::optional<std::vector<double>> numbersOf(const KVPDFObjectPtr &object)
{
    auto array = kv_cast<KVPDFObjectArray>(object);
    if (!array)
        return std::nullopt;
    std::vector<double> numbers;
    numbers.reserve(array->count());
    for (size_t k = 0; k < array->count(); ++k) {
        const KVPDFObjectPtr element = array->resolvedObjectAtIndex(k);
        // One element that is not a finite number spoils the whole array, so a caller gets the
        // full list or none.
        if (!kvIsNumber(element) || !std::isfinite(element->realValue()))
            return std::nullopt;
        numbers.push_back(element->realValue());
    }
    // An empty array gives an empty list, which differs from none: a stitching function of one
    // part needs a Bounds array that is present and empty.
    return numbers;
}

// `x` mapped from [x0, x1] to [y0, y1]; y0 where the first range is empty.
double interpolate(double x, double x0, double x1, double y0, double y1)
{
    // The test for equal ends avoids a division by zero. Otherwise the mapping is linear and goes
    // on past the ends: 0.25 from [0, 1] to [0, 7] gives 1.75.
    return x1 == x0 ? y0 : y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

double clip(double x, double low, double high)
{
    // NaN and both infinities go to `low`. Joined functions depend on this: their Domain starts at
    // minus infinity, and a value left there falls to the lower end of the part's own Domain when
    // the part clips it.
    if (!std::isfinite(x))
        return low;
    // std::clamp is undefined when its bounds are out of order, so a reversed pair is swapped:
    // clip(5, 10, 0) gives 5.
    return low <= high ? std::clamp(x, low, high) : std::clamp(x, high, low);
}

// Type 0: a table of samples, each output decoded to its Decode range when read.
class SampledFunction final : public KVPDFFunction {
public:
    static std::shared_ptr<KVPDFFunction> make(KVPDFObjectStream &stream, std::vector<double> domain, std::vector<double> range)
    {
        KVPDFObjectDictionary &dictionary = *stream.dictionary();
        const size_t m = domain.size() / 2, n = range.size() / 2;
        const auto size = numbersOf(dictionary.resolvedObjectForKey("Size"));
        const KVPDFObjectPtr bitsEntry = dictionary.resolvedObjectForKey("BitsPerSample");
        const int bits = kvIsNumber(bitsEntry) ? int(bitsEntry->longLongValue()) : 0;
        // Range is required here because it alone tells the number of outputs. The limit of 12
        // inputs matches the fixed arrays in compute(), which visits up to 2^12 = 4096 corners for
        // one evaluation.
        if (n == 0 || !size || size->size() != m || m > 12
            || !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12 || bits == 16 || bits == 24 || bits == 32))
            return nullptr;
        auto function = std::shared_ptr<SampledFunction>(new SampledFunction);
        size_t total = n;
        for (const double s : *size) {
            // Each size is checked before it is multiplied in, and the product after it, so
            // `total` stays below 2^40 at its largest and cannot wrap round.
            if (s < 1 || s != std::trunc(s) || s > double(kMaxSamples))
                return nullptr;
            function->m_size.push_back(int(s));
            total *= size_t(s);
            if (total > kMaxSamples)
                return nullptr;
        }
        std::vector<double> encode = numbersOf(dictionary.resolvedObjectForKey("Encode")).value_or(std::vector<double>{});
        // A missing, malformed or wrongly sized Encode is replaced by one that spreads the Domain
        // over the whole table: a size of 5 gives [0, 4].
        if (encode.size() != 2 * m) {
            encode.clear();
            for (const int s : function->m_size)
                encode.insert(encode.end(), {0.0, double(s - 1)});
        }
        std::vector<double> decode = numbersOf(dictionary.resolvedObjectForKey("Decode")).value_or(std::vector<double>{});
        // Decode falls back to Range in the same way. It is a copy, so it has to be taken before
        // `range` is moved into the function below.
        if (decode.size() != 2 * n)
            decode = range;
        function->m_encode = std::move(encode);
        // Samples run first input fastest, each a group of n outputs, bits high first.
        const QByteArray data = stream.decodedData();
        const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
        const uint64_t available = uint64_t(data.size()) * 8;
        // The largest raw value, 255 for 8 bits. Dividing each Decode span by it once leaves a
        // single multiplication for each sample.
        const double top = std::ldexp(1.0, bits) - 1;
        function->m_samples.resize(total);
        std::vector<double> scale(n);
        for (size_t j = 0; j < n; ++j)
            scale[j] = (decode[2 * j + 1] - decode[2 * j]) / top;
        uint64_t at = 0;
        // `at` counts bits, not bytes, and runs on from sample to sample with no padding between
        // them. `output` cycles through 0 to n - 1, so each sample is decoded with the pair of its
        // own output.
        for (size_t k = 0, output = 0; k < total; ++k, at += uint64_t(bits), output = output + 1 == n ? 0 : output + 1) {
            uint64_t value = 0;
            // A sample that is not wholly inside the data gets the raw value 0, which Decode then
            // maps to the lower end of its pair.
            if (at + uint64_t(bits) > available) {
                value = 0;
            } else if (bits % 8 == 0) {
                // Whole-byte samples start on a byte boundary, since every sample before them had
                // the same width. The bytes are joined high byte first: 0x12 0x34 reads as 0x1234.
                for (int b = 0; b < bits / 8; ++b)
                    value = (value << 8) | bytes[(at >> 3) + uint64_t(b)];
            } else {
                // Narrow and 12-bit samples may start inside a byte, so they are gathered bit by
                // bit. With 4 bits a sample, the byte 0xA7 gives 10 and then 7.
                for (int b = 0; b < bits; ++b) {
                    const uint64_t bit = at + uint64_t(b);
                    value = (value << 1) | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1);
                }
            }
            // With 8 bits and a Decode pair of [-1, 1], raw 0 is stored as -1 and raw 255 as 1.
            function->m_samples[k] = decode[2 * output] + double(value) * scale[output];
        }
        function->m_domain = std::move(domain);
        function->m_range = std::move(range);
        function->m_outputs = n;
        return function;
    }

protected:
    void compute(std::span<const double> in, std::span<double> out) const override
    {
        // Finds the table cell the point lies in and blends its corners. For sizes 3 and 4 and one
        // output, the strides are 1 and 3. Encoded inputs 1.25 and 2.5 have the lower samples 1
        // and 2, so the base is 1 + 2 * 3 = 7, and entries 7, 8, 10 and 11 get the weights 0.375,
        // 0.125, 0.375 and 0.125.
        const size_t m = m_size.size(), n = m_outputs;
        // Each input's lower sample, the weight of the upper one and the stride between them.
        std::array<size_t, 12> lower{}, stride{};
        std::array<double, 12> weight{};
        size_t step = n, base = 0;
        for (size_t i = 0; i < m; ++i) {
            const double e = clip(interpolate(in[i], m_domain[2 * i], m_domain[2 * i + 1], m_encode[2 * i], m_encode[2 * i + 1]),
                                  0, m_size[i] - 1);
            lower[i] = std::min(size_t(e), size_t(m_size[i] - 1));
            // On the last sample there is no upper neighbour, so the weight is 0. That keeps the
            // corner loop from reading past the table, as it drops each corner of weight 0.
            weight[i] = lower[i] + 1 < size_t(m_size[i]) ? e - double(lower[i]) : 0;
            stride[i] = step;
            base += lower[i] * step;
            step *= size_t(m_size[i]);
        }
        for (size_t j = 0; j < n; ++j)
            out[j] = 0;
        // Every corner of the cell around the point, weighted by its nearness; corners of weight
        // 0 (an input on a sample) are left out, so a table of many inputs costs little there.
        const size_t corners = size_t(1) << m;
        // Bit i of `corner` chooses the upper sample of input i when set and the lower one when
        // clear. The weights of all corners add up to 1.
        for (size_t corner = 0; corner < corners; ++corner) {
            double w = 1;
            size_t index = base;
            for (size_t i = 0; i < m && w != 0; ++i) {
                if (corner & (size_t(1) << i)) {
                    w *= weight[i];
                    index += stride[i];
                } else {
                    w *= 1 - weight[i];
                }
            }
            if (w != 0)
                for (size_t j = 0; j < n; ++j)
                    out[j] += w * m_samples[index + j];
        }
    }

private:
    std::vector<int> m_size;
    std::vector<double> m_encode;
    std::vector<double> m_samples;
};

// Type 2: C0 + x^N (C1 - C0).
class ExponentialFunction final : public KVPDFFunction {
public:
    static std::shared_ptr<KVPDFFunction> make(KVPDFObjectDictionary &dictionary, std::vector<double> domain,
                                               std::vector<double> range)
    {
        // N has no default, unlike C0 and C1, so a dictionary without it is refused.
        const KVPDFObjectPtr exponent = dictionary.resolvedObjectForKey("N");
        if (domain.size() != 2 || !kvIsNumber(exponent) || !std::isfinite(exponent->realValue()))
            return nullptr;
        auto function = std::shared_ptr<ExponentialFunction>(new ExponentialFunction);
        // C0 reads as [0] and C1 as [1] when absent or not an array of numbers. Their lengths must
        // still agree, so a C0 of three values without a C1 is refused.
        function->m_c0 = numbersOf(dictionary.resolvedObjectForKey("C0")).value_or(std::vector<double>{0});
        function->m_c1 = numbersOf(dictionary.resolvedObjectForKey("C1")).value_or(std::vector<double>{1});
        if (function->m_c0.size() != function->m_c1.size() || function->m_c0.empty() || function->m_c0.size() > kMaxIO
            || (!range.empty() && range.size() != 2 * function->m_c0.size()))
            return nullptr;
        function->m_n = exponent->realValue();
        function->m_domain = std::move(domain);
        function->m_range = std::move(range);
        function->m_outputs = function->m_c0.size();
        return function;
    }

protected:
    void compute(std::span<const double> in, std::span<double> out) const override
    {
        // A fractional power of a negative number and a negative power of 0 are undefined:
        // they read as the start colour.
        const double power = std::pow(in[0], m_n);
        // With N = 2, C0 = 0.2 and C1 = 1, an input of 0.5 gives the power 0.25 and the output 0.2
        // + 0.25 * 0.8 = 0.4.
        for (size_t j = 0; j < m_outputs; ++j)
            out[j] = std::isfinite(power) ? m_c0[j] + power * (m_c1[j] - m_c0[j]) : m_c0[j];
    }

private:
    std::vector<double> m_c0, m_c1;
    double m_n = 1;
};

// Type 3: one-input functions over the parts of the Domain that Bounds cut.
class StitchingFunction final : public KVPDFFunction {
public:
    static std::shared_ptr<KVPDFFunction> make(KVPDFObjectDictionary &dictionary, std::vector<double> domain,
                                               std::vector<double> range, int depth)
    {
        auto parts = kv_cast<KVPDFObjectArray>(dictionary.resolvedObjectForKey("Functions"));
        const auto bounds = numbersOf(dictionary.resolvedObjectForKey("Bounds"));
        const auto encode = numbersOf(dictionary.resolvedObjectForKey("Encode"));
        // k parts need k - 1 bounds and 2k Encode values. compute() indexes both lists by part
        // number and relies on these counts.
        if (domain.size() != 2 || !parts || parts->count() == 0 || !bounds || !encode || bounds->size() != parts->count() - 1
            || encode->size() != 2 * parts->count())
            return nullptr;
        auto function = std::shared_ptr<StitchingFunction>(new StitchingFunction);
        for (size_t k = 0; k < parts->count(); ++k) {
            // The raised depth is what ends the recursion when a function contains itself:
            // readAt() answers null past kMaxDepth, and that null refuses each level above it.
            std::shared_ptr<KVPDFFunction> part = readAt(parts->resolvedObjectAtIndex(k), depth + 1);
            if (!part || part->inputs() != 1 || (k > 0 && part->outputs() != function->m_parts.front()->outputs()))
                return nullptr;
            function->m_parts.push_back(std::move(part));
        }
        function->m_bounds = *bounds;
        function->m_encode = *encode;
        if (!range.empty() && range.size() != 2 * function->m_parts.front()->outputs())
            return nullptr;
        function->m_outputs = function->m_parts.front()->outputs();
        function->m_domain = std::move(domain);
        function->m_range = std::move(range);
        return function;
    }

protected:
    void compute(std::span<const double> in, std::span<double> out) const override
    {
        const double x = in[0];
        size_t k = 0;
        // An input equal to a bound belongs to the part after it. With a Domain of [0, 1] and
        // Bounds [0.5], 0.5 goes to part 1.
        while (k < m_bounds.size() && x >= m_bounds[k])
            ++k;
        const double low = k == 0 ? m_domain[0] : m_bounds[k - 1];
        const double high = k == m_bounds.size() ? m_domain[1] : m_bounds[k];
        // The part's own interval is stretched to its Encode pair. With the interval [0.5, 1] and
        // Encode [0, 1], 0.75 becomes 0.5; an empty interval gives the first Encode value.
        const double e = interpolate(x, low, high, m_encode[2 * k], m_encode[2 * k + 1]);
        // evaluate() rather than compute(), so that the part applies its own Domain and Range to
        // the encoded value.
        m_parts[k]->evaluate(std::span<const double>(&e, 1), out);
    }

private:
    std::vector<std::shared_ptr<KVPDFFunction>> m_parts;
    std::vector<double> m_bounds, m_encode;
};

// Several one-output functions of the same inputs: output k is function k's.
class JoinedFunction final : public KVPDFFunction {
public:
    static std::shared_ptr<KVPDFFunction> make(KVPDFObjectArray &array, int depth)
    {
        if (array.count() == 0 || array.count() > kMaxIO)
            return nullptr;
        auto function = std::shared_ptr<JoinedFunction>(new JoinedFunction);
        for (size_t k = 0; k < array.count(); ++k) {
            std::shared_ptr<KVPDFFunction> part = readAt(array.resolvedObjectAtIndex(k), depth + 1);
            if (!part || part->outputs() != 1
                || (!function->m_parts.empty() && part->inputs() != function->m_parts.front()->inputs()))
                return nullptr;
            function->m_parts.push_back(std::move(part));
        }
        // Each part clips its own inputs.
        function->m_domain.assign(2 * function->m_parts.front()->inputs(), 0);
        // The Domain is left unbounded on both sides, lower ends at even places and upper ends at
        // odd ones. It is still needed, as inputs() is worked out from its length.
        for (size_t i = 0; i < function->m_domain.size(); ++i)
            function->m_domain[i] = i % 2 ? HUGE_VAL : -HUGE_VAL;
        function->m_outputs = function->m_parts.size();
        return function;
    }

protected:
    void compute(std::span<const double> in, std::span<double> out) const override
    {
        // Each part sees all the inputs and writes into a one-slot window of the output.
        for (size_t k = 0; k < m_parts.size(); ++k)
            m_parts[k]->evaluate(in, out.subspan(k, 1));
    }

private:
    std::vector<std::shared_ptr<KVPDFFunction>> m_parts;
};

} // namespace kvpdf::function

std::shared_ptr<KVPDFFunction> KVPDFFunction::readAt(const KVPDFObjectPtr &object, int depth)
{
    // The outermost object has depth 0, so nine levels in all are accepted. Arrays count as a
    // level just as stitching functions do.
    if (depth > kMaxDepth || !object)
        return nullptr;
    if (auto array = kv_cast<KVPDFObjectArray>(object))
        return kvpdf::function::JoinedFunction::make(*array, depth);
    auto stream = kv_cast<KVPDFObjectStream>(object);
    std::shared_ptr<KVPDFObjectDictionary> dictionary = stream ? stream->dictionary() : kv_cast<KVPDFObjectDictionary>(object);
    if (!dictionary)
        return nullptr;
    const KVPDFObjectPtr type = dictionary->resolvedObjectForKey("FunctionType");
    std::vector<double> domain =
        kvpdf::function::numbersOf(dictionary->resolvedObjectForKey("Domain")).value_or(std::vector<double>{});
    std::vector<double> range =
        kvpdf::function::numbersOf(dictionary->resolvedObjectForKey("Range")).value_or(std::vector<double>{});
    // Holding both lists to kMaxIO pairs is what makes the fixed buffers in evaluate() large
    // enough. An empty Range passes here, and the kinds that need one refuse it themselves.
    if (!kvIsNumber(type) || domain.empty() || domain.size() % 2 != 0 || domain.size() > 2 * kMaxIO || range.size() % 2 != 0
        || range.size() > 2 * kMaxIO)
        return nullptr;
    switch (type->longLongValue()) {
    case 0: return stream ? kvpdf::function::SampledFunction::make(*stream, std::move(domain), std::move(range)) : nullptr;
    case 2: return kvpdf::function::ExponentialFunction::make(*dictionary, std::move(domain), std::move(range));
    case 3: return kvpdf::function::StitchingFunction::make(*dictionary, std::move(domain), std::move(range), depth);
    case 4: {
        // The Range fixes how many values are taken from the program's stack, so a calculator
        // cannot do without it.
        if (!stream || range.empty())
            return nullptr;
        const QByteArray program = stream->decodedData();
        // A program that was not decoded completely is refused, whereas a short sample table is
        // filled up with raw zeros.
        return stream->decodeComplete() ? readCalculator(program, std::move(domain), std::move(range)) : nullptr;
    }
    default: return nullptr;
    }
}

std::shared_ptr<const KVPDFFunction> KVPDFFunction::read(const KVPDFObjectPtr &object, size_t inputs, size_t outputs)
{
    std::shared_ptr<KVPDFFunction> function;
    // Reading touches many objects, so a FolivoException from any of them is turned into null
    // here, once for the whole tree.
    try {
        function = readAt(object ? object->resolvedObject() : nullptr, 0);
    } catch (const FolivoException &) {
        return nullptr;
    }
    if (!function || (inputs && function->inputs() != inputs) || (outputs && function->outputs() != outputs))
        return nullptr;
    return function;
}

void KVPDFFunction::evaluate(std::span<const double> in, std::span<double> out) const
{
    // The local buffers keep evaluation free of shared state. They also let `in` and `out`
    // overlap, as the inputs are copied before an output is written.
    std::array<double, kMaxIO> clipped{}, computed{};
    const size_t m = inputs();
    for (size_t i = 0; i < m; ++i)
        clipped[i] = kvpdf::function::clip(i < in.size() ? in[i] : m_domain[2 * i], m_domain[2 * i], m_domain[2 * i + 1]);
    compute(std::span<const double>(clipped.data(), m), std::span<double>(computed.data(), m_outputs));
    // A result that is not finite becomes the lower end of its Range, or 0 where there is no
    // Range.
    for (size_t j = 0; j < m_outputs && j < out.size(); ++j)
        out[j] = m_range.empty() ? (std::isfinite(computed[j]) ? computed[j] : 0)
                                 : kvpdf::function::clip(computed[j], m_range[2 * j], m_range[2 * j + 1]);
}
