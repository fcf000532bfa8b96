#pragma once
// A label whose text, when longer than its room, is painted cut with "…" on its right instead of
// widening the screen or running into the next label. text() stays whole (the tests and the
// tooltip read it); the label shrinks as far as its layout asks.
#include <QLabel>

class TRotuloCortado : public QLabel
{
    Q_OBJECT
public:
    explicit TRotuloCortado(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the text painted last was cut.
    bool Cortado() const { return m_cortado; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_cortado = false;
};
