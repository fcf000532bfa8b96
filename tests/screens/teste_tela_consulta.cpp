// The pieces the query screens share: the competência boxes, the period in file names and the
// Yes/No keys of the batch confirmation.
#include "platform/uMensagens.h"
#include "screens/uTelaConsulta.h"
#include "uTesteQt.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// MesCompetencia pads a one-digit month with a leading zero and writes the padded value back into
// the box as well as returning it, so "3" becomes "03" in both places; a two-digit month is kept
// as typed and an empty box stays empty rather than becoming "0".
TEST(TelaConsulta, MesDeUmDigitoGanhaZero)
{
    const struct {
        const char *digitado, *usado;
    } casos[] = {{"3", "03"}, {"03", "03"}, {"12", "12"}, {"", ""}};
    for (const auto &c : casos) {
        QLineEdit mes;
        mes.setText(QString::fromLatin1(c.digitado));
        EXPECT_EQ(MesCompetencia(&mes), QString::fromLatin1(c.usado)) << c.digitado;
        EXPECT_EQ(mes.text(), QString::fromLatin1(c.usado)) << c.digitado;
    }
}

TEST(TelaConsulta, CompetenciaPelaMetadeRecusada)
{
    // With interception on, Exibidas collects the messages the checks raise; it is switched off
    // again at the end of the test.
    Mensagens::Interceptar(true);
    // CompetenciaValida accepts both boxes empty or both filled and refuses only a half-filled
    // pair; CompetenciaCompleta demands both filled. For example, "" with "2025" fails both
    // checks.
    const struct {
        const char *mes, *ano;
        bool valida, completa;
        const char *mensagem;
    } casos[] = {{"", "", true, false, "O mês de competência deve ser informado"},
                 {"03", "2025", true, true, ""},
                 {"", "2025", false, false, "O mês de competência deve ser informado"},
                 {"03", "", false, false, "O ano de competência deve ser informado"}};
    for (const auto &c : casos) {
        QWidget tela;
        auto *mes = new QLineEdit(QString::fromLatin1(c.mes), &tela);
        auto *ano = new QLineEdit(QString::fromLatin1(c.ano), &tela);
        Mensagens::LimparRegistro();
        EXPECT_EQ(CompetenciaValida(&tela, mes, ano), c.valida) << c.mes << "/" << c.ano;
        // The register is cleared between the two calls, so the comparison below sees only what
        // CompetenciaCompleta raised. That is why the empty/empty row still expects the month
        // message even though CompetenciaValida accepted it.
        Mensagens::LimparRegistro();
        EXPECT_EQ(CompetenciaCompleta(&tela, mes, ano), c.completa) << c.mes << "/" << c.ano;
        // An empty expected text means no message at all, which is an empty list, not a list
        // holding one empty string.
        const QStringList esperadas =
            *c.mensagem ? QStringList{QString::fromUtf8(c.mensagem)} : QStringList();
        EXPECT_EQ(Mensagens::Exibidas(), esperadas) << c.mes << "/" << c.ano;
    }
    Mensagens::Interceptar(false);
}

TEST(TelaConsulta, PeriodoParaNome)
{
    // With neither dates nor competência the name covers every period. Dates have their slashes
    // turned into dashes and are joined with " a ". A competência, once set, wins over the dates,
    // so "2023/05" gives "2023-05".
    TPesquisa p;
    EXPECT_EQ(PeriodoParaNome(p), "todos os períodos");
    p.dataIni = "01/05/2023";
    p.dataFim = "31/05/2023";
    EXPECT_EQ(PeriodoParaNome(p), "01-05-2023 a 31-05-2023");
    p.competencia = "2023/05";
    EXPECT_EQ(PeriodoParaNome(p), "2023-05");
}

TEST(TelaConsulta, TeclasDaConfirmacaoSoComOPainelVisivel)
{
    QWidget tela;
    QWidget painel(&tela);
    QString respostas;
    // The key press carries only text, with key code 0, so TeclaConfirmacao must decide from the
    // text. "s" and "S" call the first callback and "N" the second, and each handled key returns
    // true.
    auto tecla = [&](const char *texto) {
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(texto));
        return TeclaConfirmacao(
            &e, &painel, [&] { respostas += 'S'; }, [&] { respostas += 'N'; });
    };
    // The outer window must be shown, because in Qt a child's isVisible depends on its parent
    // being visible; only then does hiding or showing the panel decide the outcome.
    tela.show();
    painel.hide();
    // With the panel hidden the key is refused and no callback runs, so `respostas` records only
    // the three handled presses.
    EXPECT_FALSE(tecla("s"));
    painel.show();
    EXPECT_TRUE(tecla("s"));
    EXPECT_TRUE(tecla("N"));
    EXPECT_TRUE(tecla("S"));
    // A letter that is neither yes nor no is not consumed and calls neither callback.
    EXPECT_FALSE(tecla("x"));
    EXPECT_EQ(respostas, "SNS");
}

} // namespace
