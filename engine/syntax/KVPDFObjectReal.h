#pragma once
// A real number (type 2), held in single precision as the engine reads all number text.
// A real read from a file keeps the text it had there (when that text is plain PDF number
// syntax of at most 15 bytes) and writes that text back until its value is set: a float holds
// fewer digits than files write, and an object nobody changed must save as it was stored.
#include "KVPDFObject.h"

class KVPDFObjectReal : public KVPDFObject {
public:
    explicit KVPDFObjectReal(float value = 0);

    static std::shared_ptr<KVPDFObjectReal> realWithFloat(float value);
    // Reads number text at `text` (bounded by `end`) with KVPDFObjectStrToFloat; rawLength = bytes used.
    static std::shared_ptr<KVPDFObjectReal> realWithPtr(const char *text, const char *end, KVPDFObjectContext *context);

    float realValue() const override { return m_value; }
    void setRealValue(float value)
    {
        m_value = value;
        m_sourceLength = 0;
    }
    int64_t longLongValue() const override;
    uint64_t rawLength() const override;

    // The text read from the file while the value is unchanged; otherwise whole values as
    // integers ("2"), others with six decimals ("0.500000"); a value that is not a number or
    // infinite is written as 0, since neither has PDF syntax.
    QByteArray syntax(KVPDFEncryption encryption) override;
    void appendSyntax(QByteArray &out, KVPDFEncryption encryption) override;
    KVPDFObjectPtr copy() override;
    QString description() override;

private:
    float m_value;
    uint8_t m_sourceLength = 0;
    char m_source[15];
};
