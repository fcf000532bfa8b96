/*
 * A dd/mm/aaaa date field that formats as you type. Typing passes through comBarras, which strips
 * everything but digits and puts the slashes back. Data parses the text only when it is complete,
 * so the other methods (Texto, Vazia, Invalida) agree on what counts as a date. The calendar popup
 * and the clear button write through SetData and Limpar, so every change reaches DataAlterada.
 */
#include "uCampoData.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace
{
const QString kFormato = QStringLiteral("dd/MM/yyyy");

// The digits typed, with the slashes of dd/mm/aaaa where they belong.
QString comBarras(const QString &texto)
{
    QString digitos;
    for (const QChar c : texto)
        if (c.isDigit() && digitos.size() < 8) digitos += c;
    QString r = digitos.left(2);
    if (digitos.size() > 2) r += QLatin1Char('/') + digitos.mid(2, 2);
    if (digitos.size() > 4) r += QLatin1Char('/') + digitos.mid(4, 4);
    return r;
}
} // namespace

TCampoData::TCampoData(QWidget *parent)
    : QWidget(parent), m_edt(new QLineEdit(this)), m_btnCalendario(new QToolButton(this)),
      m_btnLimpar(new QToolButton(this))
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    m_edt->setObjectName(QStringLiteral("edtData"));
    m_edt->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    // Ten is the length of "dd/MM/yyyy".
    m_edt->setMaxLength(10);
    // The validator admits only digits and slashes; where the slashes go is left to aoEditar.
    m_edt->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/]{0,10}")), m_edt));
    m_btnCalendario->setObjectName(QStringLiteral("btnCalendario"));
    m_btnCalendario->setText(QStringLiteral("▾"));
    m_btnCalendario->setToolTip(QStringLiteral("Calendário"));
    m_btnCalendario->setFocusPolicy(Qt::NoFocus);
    m_btnLimpar->setObjectName(QStringLiteral("btnLimpar"));
    m_btnLimpar->setText(QStringLiteral("X"));
    m_btnLimpar->setToolTip(QStringLiteral("Limpar a data"));
    m_btnLimpar->setFocusPolicy(Qt::NoFocus);
    lay->addWidget(m_edt, 1);
    lay->addWidget(m_btnCalendario);
    lay->addWidget(m_btnLimpar);
    setFocusProxy(m_edt);

    connect(m_edt, &QLineEdit::textEdited, this, &TCampoData::aoEditar);
    // textChanged also fires for setText and clear, so DataAlterada covers the calendar, the X
    // button and SetData, as well as typing.
    connect(m_edt, &QLineEdit::textChanged, this, &TCampoData::DataAlterada);
    connect(m_btnLimpar, &QToolButton::clicked, this, &TCampoData::Limpar);
    connect(m_btnCalendario, &QToolButton::clicked, this, &TCampoData::abrirCalendario);
}

QDate TCampoData::Data() const
{
    const QString texto = m_edt->text();
    // Only a full ten-character text is parsed. A shorter one such as "1/1/2024" is no date, even
    // if it could be read as one.
    return texto.size() == kFormato.size() ? QDate::fromString(texto, kFormato) : QDate();
}

void TCampoData::SetData(const QDate &data)
{
    m_edt->setText(data.isValid() ? data.toString(kFormato) : QString());
}

void TCampoData::Limpar()
{
    m_edt->clear();
}

QString TCampoData::Texto() const
{
    const QDate d = Data();
    return d.isValid() ? d.toString(kFormato) : QString();
}

void TCampoData::aoEditar(const QString &texto)
{
    const QString formatado = comBarras(texto);
    // setText is called only when the text changes. Each call moves the cursor to the end, and
    // textEdited is not emitted again for it.
    if (formatado != texto) m_edt->setText(formatado);
}

void TCampoData::abrirCalendario()
{
    // A new popup is made on each click and deleted when it closes.
    auto *calendario = new QCalendarWidget(this);
    calendario->setWindowFlags(Qt::Popup);
    calendario->setAttribute(Qt::WA_DeleteOnClose);
    if (Data().isValid()) calendario->setSelectedDate(Data());
    connect(calendario, &QCalendarWidget::clicked, this, [this, calendario](const QDate &d) {
        SetData(d);
        calendario->close();
        m_edt->setFocus();
    });
    // The popup opens just below the field, at its left edge.
    calendario->move(mapToGlobal(QPoint(0, height())));
    calendario->show();
}

bool TCampoData::Invalida() const
{
    // Text that is present but unreadable: "12/0" gives true; an empty or blank field gives false,
    // as does a whole valid date.
    return !m_edt->text().trimmed().isEmpty() && Vazia();
}
