#pragma once
// An ordered list of at most 16 colour stops that answers the colour at any value by linear
// interpolation: the ramp of a gradient fill. Positions and components are single precision;
// components are RGBA in 0..1 as QColor::toRgb gives them.
//
// Order: stops added one by one stand in non-decreasing order of their value, a new stop after
// those of equal value; stops read from text or an archive stand in the order given, so values
// out of 0..1, equal or descending are kept as they were written.
//
// Text form: per stop "%.3f,%.3f,%.3f,%.3f,%.3f" (value, red, green, blue, alpha), stops joined
// by ","; the empty ramp is the empty text. Keyed archive: a CBOR map with the count under
// "JXnColors" and five floats per stop k under "k-i", "k-r", "k-g", "k-b", "k-a".
//
// Bad input (texts and archives come from files and settings): more than 16 stops keep the
// first 16 and log "ignoring ramp color, as max ramp exceeded"; a text whose pieces are not a
// multiple of five drops the last partial stop; a piece that is no number, "nan", "inf" or a
// value beyond single precision (1e40) reads 0; an archive's missing or non-numeric entries
// read 0 and a negative count reads as no stops.
//
// Value type, cheap to copy; thread-safe for reading.
#include <QCborMap>
#include <QColor>
#include <QString>

#include <array>

class JXColorRamp {
public:
    static constexpr int kMaxColors = 16;

    struct Stop {
        float index = 0;
        float rgba[4] = {0, 0, 0, 0};
    };

    JXColorRamp() = default;
    explicit JXColorRamp(const QString &text);

    // Adds a stop after those of equal or lower value; a seventeenth stop is refused with the
    // log line above. An invalid colour enters as (0, 0, 0, 0). Returns the ramp, so calls chain.
    JXColorRamp &addColor(const QColor &color, float value);
    int numberOfColors() const { return m_nColors; }
    // The stop's value, its components into `rgba`; stop numbers outside the ramp answer zeros.
    float valueAtIndex(int stop, float rgba[4]) const;

    // The interpolated colour at `value`: the first stop's colour at or before the first stop,
    // the last's beyond the last, one stop's colour everywhere, zeros for an empty ramp.
    // Interpolation steps in single precision, as stored ramps were drawn.
    void colorAtValue(double value, double rgba[4]) const;
    QColor colorAtValue(double value) const;

    // Some stop's alpha is below 1.
    bool hasTransparency() const;
    // Same count and every stop exactly equal in order; a NaN anywhere makes them unequal.
    bool isEqualTo(const JXColorRamp &other) const;
    bool operator==(const JXColorRamp &other) const { return isEqualTo(other); }

    QString asString() const;
    QCborMap encodeWithCoder() const;
    static JXColorRamp initWithCoder(const QCborMap &archive);

private:
    // Appends a stop as read, keeping the first 16.
    bool appendRead(const Stop &stop);

    int m_nColors = 0;
    // Storage beyond the count stays zero, so an empty ramp reads (0, 0, 0, 0).
    std::array<Stop, kMaxColors> m_colors{};
};
