#pragma once
// A stream object's text, from "<<" to "endstream", for the numbered objects tests hand to
// PdfBuilder.
#include <QByteArray>

// `keys` go before the /Length the data's size gives.
inline QByteArray pdfStream(const QByteArray &keys, const QByteArray &data)
{
    return "<< " + keys + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A stream with no keys but its /Length.
inline QByteArray pdfStream(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}
