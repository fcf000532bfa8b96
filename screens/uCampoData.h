#pragma once
// A date field that can be empty: the date typed as dd/mm/aaaa (the slashes come by themselves),
// a calendar button and a clear button "X". It holds a date only when the text is a whole valid
// date; an empty or unfinished text is no date.
#include <QDate>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TCampoData : public QWidget
{
    Q_OBJECT
public:
    explicit TCampoData(QWidget *parent = nullptr);

    // Invalid when empty or when the text is not a whole valid date.
    QDate Data() const;
    // An invalid date empties the field.
    void SetData(const QDate &data);
    void Limpar();
    bool Vazia() const { return !Data().isValid(); }
    // Something was typed that is not a whole valid date ("31/02/2025", "12/0").
    bool Invalida() const;
    // The date as it is shown ("31/12/2024"), empty when there is no date.
    QString Texto() const;

    QLineEdit *Edit() const { return m_edt; }

signals:
    void DataAlterada();

private:
    void aoEditar(const QString &texto);
    void abrirCalendario();

    QLineEdit *m_edt;
    QToolButton *m_btnCalendario;
    QToolButton *m_btnLimpar;
};
