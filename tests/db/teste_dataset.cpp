/*
 * Exercises TDataSet as an in-memory table. Fields are declared with AddField before
 * CreateDataSet. Rows enter through Append/Edit/Post, through AppendRow with QVariants, or through
 * AppendRowTexto with UTF-8 pointers and byte lengths, where a null pointer means NULL. A cursor
 * walks the visible rows through the optional index of SetIndex and filter of SetFilter, and
 * TextoEm reads a visible row by number, while the physical calls (DefinirValorFisico, NuloFisico,
 * BytesFisicos, TextoFisicoIgual) address stored rows without moving it; CloneCursor gives a
 * second view over the same rows. PreencherClientesExemplo stores carlos (id 1, valor 10.5), Ana
 * (2), bruno (3, valor NULL) and ana (4, valor 100) in that order.
 */
#include "db/uDataSet.h"
#include "uClientesExemplo.h"
#include "uTesteQt.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{

// Walks the visible rows from First to Eof, through any index and filter, collecting one field's
// text. The cursor is left past the last row.
QStringList ordem(TDataSet &ds, const QString &campo = "nome")
{
    QStringList r;
    for (ds.First(); !ds.Eof(); ds.Next())
        r << ds.FieldByName(campo).AsString();
    return r;
}

} // namespace

// A size-4 String field keeps the first four characters, whether the text comes through
// SetAsString or AppendRowTexto.
TEST(DataSet, TextoMaiorQueOCampoECortado)
{
    TDataSet ds;
    ds.AddField("ncm", TTipoCampo::String, 4);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("ncm").SetAsString("30049099");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("ncm").AsString(), "3004");
    const char *v[] = {"áéíóúx"};
    // strlen counts bytes: five two-byte accented letters plus x make 11, and the four characters
    // kept take 8 of them.
    const int t[] = {int(strlen(v[0]))};
    ds.AppendRowTexto(v, t); // cut by characters, never inside a UTF-8 sequence
    ds.Last();
    EXPECT_EQ(ds.FieldByName("ncm").AsString(), QString::fromUtf8("áéíó"));
}

// Cancel drops an appended row or restores an edited one, and Post keeps it. A new row's untouched
// fields stay NULL.
TEST(DataSet, AppendEditPostCancel)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    ASSERT_EQ(ds.RecordCount(), 4);
    ds.Append();
    ds.FieldByName("id").SetValue(5);
    ds.FieldByName("nome").SetValue("dora");
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 4);

    ds.First();
    ds.Edit();
    ds.FieldByName("nome").SetAsString("CARLOS");
    EXPECT_EQ(ds.FieldByName("nome").AsString(), "CARLOS"); // the edit buffer is visible
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("nome").AsString(), "carlos");

    ds.Edit();
    ds.FieldByName("valor").SetValue(0.1);
    ds.Post();
    // Currency is held scaled by 10000, so 0.1 becomes 1000. Its text uses a comma and drops
    // trailing zeros.
    EXPECT_EQ(ds.FieldByName("valor").AsCurrency4(), 1000);
    EXPECT_EQ(ds.FieldByName("valor").AsString(), "0,1");

    ds.Append();
    ds.FieldByName("id").SetValue("6");
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(ds.RecNo(), 4); // the cursor stays on the new row
    EXPECT_TRUE(ds.FieldByName("nome").IsNull());
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 4);
}

// A value that does not convert throws std::invalid_argument, and an unknown field name throws
// std::out_of_range. Neither changes the row: after Cancel, id is still 1.
TEST(DataSet, ValorQueNaoConverteFalhaNaAtribuicao)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    ds.First();
    ds.Edit();
    EXPECT_THROW(ds.FieldByName("id").SetValue("doze"), std::invalid_argument);
    EXPECT_THROW(ds.FieldByName("emissao").SetValue("31/02/2023"), std::invalid_argument);
    EXPECT_THROW(ds.FieldByName("naoexiste"), std::out_of_range);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 1);
}

// Input is rounded to four decimals: 10.12345678 gives 101235, and 0.00005, exactly half a unit,
// gives 1. A comma also works as the decimal mark, as in 0,3333; 1234567.89 scales past the 32-bit
// range.
TEST(DataSet, CurrencyExatoComQuatroCasas)
{
    struct Caso {
        const char *entrada;
        qint64 escalado;
        const char *texto;
    };
    const Caso casos[] = {
        {"10.12345678", 101235, "10,1235"},        {"0.00005", 1, "0,0001"}, {"-2.5", -25000, "-2,5"},
        {"1234567.89", 12345678900, "1234567,89"}, {"3", 30000, "3"},        {"0,3333", 3333, "0,3333"},
    };
    for (const Caso &c : casos) {
        TDataSet ds;
        ds.AddField("v", TTipoCampo::Currency);
        ds.CreateDataSet();
        const int n = int(strlen(c.entrada));
        const char *v[] = {c.entrada};
        ds.AppendRowTexto(v, &n);
        ds.First();
        EXPECT_EQ(ds.FieldByName("v").AsCurrency4(), c.escalado) << c.entrada;
        EXPECT_EQ(ds.FieldByName("v").AsString(), c.texto) << c.entrada;
    }
}

TEST(DataSet, CarregadorDeTextoPorTipo)
{
    TDataSet ds;
    ds.AddField("i", TTipoCampo::Integer);
    ds.AddField("g", TTipoCampo::LargeInt);
    ds.AddField("f", TTipoCampo::Float);
    ds.AddField("d", TTipoCampo::Date);
    ds.AddField("t", TTipoCampo::DateTime);
    ds.AddField("b", TTipoCampo::Boolean);
    ds.AddField("x", TTipoCampo::Blob);
    ds.AddField("s", TTipoCampo::String);
    ds.CreateDataSet();
    const char *v[] = {"-42", "9000000000", "1.5e3", "2023-12-31", "2023-12-31 23:59:58.25",
                       "t",   "\\x00ff41",  nullptr};
    // A null pointer, not a zero length, makes s NULL, and it still reads as an empty string.
    int n[8];
    for (int i = 0; i < 8; ++i)
        n[i] = v[i] ? int(strlen(v[i])) : 0;
    ds.AppendRowTexto(v, n);
    ds.First();
    EXPECT_EQ(ds.FieldByName("i").AsInteger(), -42);
    EXPECT_EQ(ds.FieldByName("g").AsInteger(), 9000000000LL);
    EXPECT_DOUBLE_EQ(ds.FieldByName("f").AsFloat(), 1500.0);
    EXPECT_EQ(ds.FieldByName("d").AsString(), "31/12/2023");
    EXPECT_EQ(ds.FieldByName("t").AsDateTime(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 250)));
    EXPECT_TRUE(ds.FieldByName("b").AsBoolean());
    EXPECT_EQ(ds.FieldByName("x").AsBytes(), QByteArray("\x00\xff\x41", 3));
    EXPECT_TRUE(ds.FieldByName("s").IsNull());
    EXPECT_EQ(ds.FieldByName("s").AsString(), "");
}

// Judging by the cases, the first TOpcoesLocate flag ignores case and the second accepts a prefix
// of the stored text. With several fields, every one must match. A value that cannot convert finds
// nothing rather than throwing, and QVariant() finds the NULL valor of id 3.
TEST(DataSet, Locate)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    struct Caso {
        QStringList campos;
        QVariantList valores;
        TOpcoesLocate op;
        int idEsperado; // 0 = not found
    };
    // Where several rows match, the first in physical order wins: ANA ignoring case matches Ana
    // (id 2) and ana (id 4), and yields 2.
    const Caso casos[] = {
        {{"nome"}, {"ana"}, {}, 4},
        {{"nome"}, {"ANA"}, {true, false}, 2},
        {{"nome"}, {"AN"}, {true, true}, 2},
        {{"nome"}, {"an"}, {false, true}, 4},
        {{"nome"}, {"an"}, {}, 0},
        {{"nome", "id"}, {"ana", 2}, {true, false}, 2},
        {{"id", "nome"}, {4, "a"}, {false, true}, 4},
        {{"id"}, {"não é número"}, {}, 0},
        {{"valor"}, {QVariant()}, {}, 3},
    };
    for (const Caso &c : casos) {
        // Each case starts from row 0 so that a miss can be seen leaving the cursor there.
        ds.MoveTo(0);
        const bool achou = ds.Locate(c.campos, c.valores, c.op);
        EXPECT_EQ(achou, c.idEsperado != 0) << c.campos.join(",").toStdString();
        if (achou)
            EXPECT_EQ(ds.FieldByName("id").AsInteger(), c.idEsperado) << c.campos.join(",").toStdString();
        else
            EXPECT_EQ(ds.RecNo(), 0) << "a failed search leaves the cursor where it was";
    }
}

// Ascending text compares ignoring case, then by case, so Ana comes before ana. The true flag
// reverses the order. The NULL valor of id 3 sorts first.
TEST(DataSet, IndiceAscDescENulosPrimeiro)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    ds.SetIndex({{"nome"}});
    EXPECT_EQ(ordem(ds), QStringList({"Ana", "ana", "bruno", "carlos"}));
    ds.SetIndex({{"nome", true}});
    EXPECT_EQ(ordem(ds), QStringList({"carlos", "bruno", "ana", "Ana"}));
    ds.SetIndex({{"valor"}});
    EXPECT_EQ(ordem(ds, "id"), QStringList({"3", "2", "1", "4"}));
    ds.SetIndex({{"emissao", true}});
    EXPECT_EQ(ordem(ds, "id"), QStringList({"1", "2", "3", "4"}));

    // Rows appended or edited under an index take their place in it.
    ds.SetIndex({{"id", true}});
    // Under descending id, the appended id 0 goes last, and the posted id 9 goes first with the
    // cursor on it.
    ds.AppendRow({0, "zeca", "1", QDate(2020, 1, 1)});
    ds.Append();
    ds.FieldByName("id").SetValue(9);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 9);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ordem(ds, "id"), QStringList({"9", "4", "3", "2", "1", "0"}));
    ds.Locate({"id"}, {0});
    ds.Edit();
    ds.FieldByName("id").SetValue(5);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 1); // the cursor follows the edited row
    EXPECT_EQ(ordem(ds, "id"), QStringList({"9", "5", "4", "3", "2", "1"}));
    // An empty index restores insertion order, where the row edited from 0 to 5 still sits fifth.
    ds.SetIndex({});
    EXPECT_EQ(ordem(ds, "id"), QStringList({"1", "2", "3", "4", "5", "9"}));
}

// A row appended under a filter appears only if it passes: alice does, xuxa does not.
TEST(DataSet, FiltroESegundoCursor)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    ds.SetFilter([](const TLinha &l) { return l.texto("nome").startsWith("a", Qt::CaseInsensitive); });
    EXPECT_EQ(ordem(ds, "id"), QStringList({"2", "4"}));
    ds.AppendRow({7, "alice", "1", QDate(2023, 1, 1)});
    ds.AppendRow({8, "xuxa", "1", QDate(2023, 1, 1)});
    EXPECT_EQ(ordem(ds, "id"), QStringList({"2", "4", "7"}));

    auto outro = ds.CloneCursor();
    EXPECT_EQ(outro->RecordCount(), 6); // its own view: no filter
    outro->Locate({"id"}, {8});
    outro->Edit();
    outro->FieldByName("nome").SetValue("amanda");
    outro->Post();
    EXPECT_EQ(ordem(ds, "id"), QStringList({"2", "4", "7", "8"})); // same rows underneath
    ds.SetFilter(nullptr);
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST(DataSet, ValorDeUmaLinhaSemOCursor)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    QSignalSpy linha(&ds, &TDataSet::linhaAlterada);
    QSignalSpy reset(&ds, &TDataSet::estruturaAlterada);
    ds.First();
    // Writes physical row 2 (bruno) without Edit or moving the cursor, and emits linhaAlterada
    // once with that row number. The write goes through the field's type, so x in the Integer id
    // throws.
    ds.DefinirValorFisico(2, ds.FieldIndex("nome"), "bia");
    EXPECT_EQ(ordem(ds), QStringList({"carlos", "Ana", "bia", "ana"}));
    EXPECT_EQ(ds.TextoEm(2, ds.FieldIndex("valor")), ""); // the other values stay as they were
    EXPECT_EQ(linha.count(), 1);
    EXPECT_EQ(linha.first().first().toInt(), 2);
    // TextoFisicoIgual compares the whole text, so bi does not equal bia.
    EXPECT_TRUE(ds.TextoFisicoIgual(2, ds.FieldIndex("nome"), "bia"));
    EXPECT_FALSE(ds.TextoFisicoIgual(2, ds.FieldIndex("nome"), "bi"));
    EXPECT_TRUE(ds.TextoFisicoIgual(2, ds.FieldIndex("valor"), "")); // NULL reads as empty
    EXPECT_THROW(ds.DefinirValorFisico(0, ds.FieldIndex("id"), "x"), std::exception);

    // Sorted by the column changed: the row moves, listeners reset; a second cursor sees it.
    auto outro = ds.CloneCursor();
    // outro was cloned before this index, so its row 0 is still physical row 0, carlos, which is
    // renamed aaron below.
    ds.SetIndex({{"nome", false}});
    reset.clear();
    // Physical row 0 is carlos, not the Ana shown first under the index.
    ds.DefinirValorFisico(0, ds.FieldIndex("nome"), "aaron");
    EXPECT_EQ(ordem(ds).first(), "aaron");
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(outro->TextoEm(0, outro->FieldIndex("nome")), "aaron");
    // Display updates off: nothing is heard until they are back.
    ds.DisableControls();
    reset.clear();
    ds.DefinirValorFisico(1, ds.FieldIndex("nome"), "zeca");
    EXPECT_EQ(reset.count(), 0);
    // EnableControls emits a single estruturaAlterada for the change held back.
    ds.EnableControls();
    EXPECT_EQ(reset.count(), 1);
}

TEST(DataSet, FormatosDeDinheiro)
{
    // In the mask, a comma groups thousands and a dot marks decimals, and the output swaps them.
    // -9876543.216 rounds to -9.876.543,22, and literal text such as R$ is kept.
    EXPECT_EQ(TDataSet::FormatarNumero(1234.5, "R$ ###,###,##0.00"), "R$ 1.234,50");
    EXPECT_EQ(TDataSet::FormatarNumero(0, "###,###,##0.00"), "0,00");
    EXPECT_EQ(TDataSet::FormatarNumero(-9876543.216, "###,###,##0.00"), "-9.876.543,22");
    TDataSet ds;
    PreencherClientesExemplo(ds);
    // The display format shapes both DisplayText and TextoEm: ana's 100, and carlos's 10.5 at
    // visible row 0.
    ds.SetDisplayFormat("valor", "R$ ###,###,##0.00");
    ds.Last();
    EXPECT_EQ(ds.FieldByName("valor").DisplayText(), "R$ 100,00");
    EXPECT_EQ(ds.TextoEm(0, ds.FieldIndex("valor")), "R$ 10,50");
}

// A hundred appends with controls off emit no estruturaAlterada, and EnableControls then emits
// just one.
TEST(DataSet, ControlesDesligadosAvisamUmaVez)
{
    TDataSet ds;
    PreencherClientesExemplo(ds);
    QSignalSpy reset(&ds, &TDataSet::estruturaAlterada);
    ds.DisableControls();
    for (int i = 0; i < 100; ++i)
        ds.AppendRow({100 + i, "x", "1", QDate(2023, 1, 1)});
    EXPECT_EQ(reset.count(), 0);
    ds.EnableControls();
    EXPECT_EQ(reset.count(), 1);
}

TEST(DataSet, TextosCurtosLongosEEnormes)
{
    // Short texts live inside the cell, long ones in blocks, huge ones in blocks of their own.
    TDataSet ds;
    ds.AddField("t", TTipoCampo::String);
    ds.AddField("b", TTipoCampo::Blob);
    ds.CreateDataSet();
    // Sizes run from empty to over three mebibytes, out of order, so a short row comes right after
    // the large ones. Each row's character and byte derive from n; for example, n=8 gives i and
    // 0x08.
    const QList<int> tamanhos = {0, 1, 7, 8, 900000, 300000, (1 << 20) + 5, 3 << 20, 12};
    for (int n : tamanhos) {
        QString t(n, QLatin1Char('a' + n % 26));
        QByteArray b(n, char(n % 256));
        ds.AppendRow({t, b});
    }
    ds.First();
    for (int n : tamanhos) {
        EXPECT_EQ(ds.FieldByName("t").AsString(), QString(n, QLatin1Char('a' + n % 26))) << n;
        EXPECT_EQ(ds.FieldByName("b").AsBytes(), QByteArray(n, char(n % 256))) << n;
        ds.Next();
    }
    auto copia = std::make_unique<TDataSet>();
    // The copy must carry every storage kind; its last row is the 12-character one.
    copia->CopyFrom(ds);
    copia->Last();
    EXPECT_EQ(copia->FieldByName("t").AsString().size(), 12);
}

TEST(DataSet, AssumirConteudoSemCopiar)
{
    TDataSet origem, destino;
    PreencherClientesExemplo(origem);
    destino.AddField("x", TTipoCampo::Integer);
    destino.CreateDataSet();
    destino.AppendRow({1});
    QSignalSpy reset(&destino, &TDataSet::estruturaAlterada);
    // Replaces destino's field x and its row with origem's fields and rows, emits
    // estruturaAlterada once, and leaves origem inactive and empty.
    destino.AssumirConteudo(origem);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(destino.FieldNames(), QStringList({"id", "nome", "valor", "emissao"}));
    EXPECT_EQ(ordem(destino, "id"), QStringList({"1", "2", "3", "4"}));
    EXPECT_FALSE(origem.Active());
    EXPECT_EQ(origem.RecordCount(), 0);
}

// The row whose display text is the longest, told from the stored values, agrees with the texts
// the grid shows: for each kind of field, with and without a display format, over the visible
// rows only.
TEST(DataSet, LinhaMaisLongaPorTipo)
{
    // Each case gives a field type, an optional display format, the row values and the row
    // expected to have the longest text. On equal lengths the earlier row wins, as with the two
    // dates, where row 1 is expected.
    const struct {
        TTipoCampo tipo;
        const char *formato;
        QVariantList valores;
        int esperada;
    } casos[] = {
        {TTipoCampo::String, "", {"abc", "ÁÉÍÓ", "abcde", "ãõ"}, 2}, // characters, not bytes
        {TTipoCampo::String, "", {QVariant(), "", "x"}, 2},
        {TTipoCampo::Currency, "", {"99999", "1.2345", "-12"}, 1}, // "1,2345" has 6 characters
        {TTipoCampo::Currency, "R$ ###,###,##0.00", {"99999", "1.2345", "-12"}, 0},
        {TTipoCampo::Currency, "###,###,##0.00", {"-999.99", "999.5", "5"}, 0}, // the sign counts
        {TTipoCampo::Currency, "###,###,##0.00", {"-999.99", "1000", "5"}, 1},  // and the separator
        {TTipoCampo::Float, "", {0.5, 123.0, 0.125}, 2},
        {TTipoCampo::Float, "###,###,##0.00", {0.125, 12345.5, -999.0}, 1},
        {TTipoCampo::Integer, "", {7, -42, 100}, 1},
        {TTipoCampo::LargeInt, "", {7, 1234567890123LL, -5}, 1},
        {TTipoCampo::Date, "", {QVariant(), QDate(2023, 1, 1), QDate(2024, 12, 31)}, 1},
    };
    // Without a format, Currency 1.2345 shows as 1,2345, six characters against five for 99999.
    // With R$ ###,###,##0.00, 99999 shows as R$ 99.999,00, twelve characters. 1000 shows as
    // 1.000,00 and beats -999,99 by one.
    for (const auto &c : casos) {
        TDataSet ds;
        ds.AddField("v", c.tipo);
        if (*c.formato) ds.SetDisplayFormat("v", QString::fromUtf8(c.formato));
        ds.CreateDataSet();
        for (const QVariant &v : c.valores)
            ds.AppendRow({v});
        // Column 0 is the only field, and the result is a visible row index.
        const int linha = ds.LinhaMaisLonga(0);
        EXPECT_EQ(linha, c.esperada) << int(c.tipo) << c.formato;
        // No row's text is longer than the one found.
        for (int i = 0; i < ds.RecordCount(); ++i)
            EXPECT_LE(ds.TextoEm(i, 0).size(), ds.TextoEm(linha, 0).size()) << int(c.tipo) << " " << i;
    }

    // Over the rows a filter leaves, in the order of the index; an empty list has none.
    TDataSet ds;
    PreencherClientesExemplo(ds);
    const int nome = ds.FieldIndex("nome");
    EXPECT_EQ(ds.LinhaMaisLonga(nome), 0); // "carlos"
    // Filtering to names under six characters removes carlos. The descending index then shows
    // bruno, ana, Ana, and bruno, with five characters, is the longest. An index from an unknown
    // name, or no visible rows, gives -1.
    ds.SetFilter([](const TLinha &l) { return l.texto("nome").size() < 6; });
    ds.SetIndex({{"nome", true}});
    ASSERT_EQ(ds.TextoEm(ds.LinhaMaisLonga(nome), nome), "bruno");
    EXPECT_EQ(ds.LinhaMaisLonga(ds.FieldIndex("inexistente")), -1);
    ds.SetFilter([](const TLinha &) { return false; });
    EXPECT_EQ(ds.LinhaMaisLonga(nome), -1);
}

// Texts kept as codes of a dictionary while values repeat, and as references once they stop
// repeating: every cell reads back exactly (NULL apart from empty, accents, long texts), through
// edits, deletions, copies, sorting and filters, whatever the column turned into along the way.
TEST(DataSet, TextosRepetidosOuDistintosVoltamExatos)
{
    // With 3000 rows, column 1 cycles exactly once through its 300 values, ten rows each.
    constexpr int kLinhas = 3000;
    const QByteArray enorme((1 << 20) + 3, 'z');
    const QByteArray longo = QString(5000, QChar(0x00E7)).toUtf8(); // "ççç..."
    const std::vector<const char *> nomes = {"poucos", "trezentos", "distintos", "tardio", "longos"};
    // The value of a column in a row; a null QByteArray is NULL.
    const auto valor = [&](int col, int r) -> QByteArray {
        switch (col) {
        case 0: { // a handful of values, some rows NULL and some empty
            // Every seventh row is NULL; otherwise the value is v[r % 5]. So r=3 is Autorizada,
            // r=5 is an empty but non-NULL text, and r=7 is NULL.
            if (r % 7 == 0) return QByteArray();
            static const char *const v[] = {"", "S", "N", "Autorizada", "Não"};
            return QByteArray(v[r % 5]);
        }
        case 1: // 300 values, a new one every ten rows (two-byte codes)
            return QStringLiteral("Situação %1").arg((r / 10) % 300).toUtf8();
        case 2: // every row its own value
            // A 19-digit number left-padded with zeros to 44 characters, different in each row.
            return QByteArray::number(3523011122233300018LL + r).rightJustified(44, '0');
        case 3: // one repeated value, then every row its own (references halfway)
            // Rows below 2000 hold only empty or x. From 2000 on, each row is distinct, and every
            // thirteenth is NULL.
            if (r < 2000) return r % 11 == 0 ? QByteArray("") : QByteArray("x");
            return r % 13 == 0 ? QByteArray() : QByteArray("único ") + QByteArray::number(r);
        default: // long texts, repeated, and one of more than a mebibyte
            if (r == 1500) return enorme;
            return r % 3 == 0 ? longo : (r % 3 == 1 ? QByteArray("curto") : longo + "!");
        }
    };
    TDataSet ds;
    for (const char *n : nomes)
        ds.AddField(QLatin1String(n), TTipoCampo::String);
    ds.CreateDataSet();
    // esperado[column][physical row] mirrors every change made to ds, so conferir can check every
    // cell.
    std::vector<std::vector<QByteArray>> esperado(nomes.size());
    for (int r = 0; r < kLinhas; ++r) {
        const char *p[5];
        int t[5];
        for (size_t c = 0; c < nomes.size(); ++c) {
            esperado[c].push_back(valor(int(c), r));
            const QByteArray &v = esperado[c].back();
            // An empty QByteArray is not null, so an empty text passes a non-null pointer with
            // length 0, while NULL passes nullptr.
            p[c] = v.isNull() ? nullptr : v.constData();
            t[c] = int(v.size());
        }
        ds.AppendRowTexto(p, t);
    }
    // Checks each physical cell through NuloFisico, BytesFisicos, ValorFisico and
    // TextoFisicoIgual. A failed ASSERT returns only from this lambda.
    const auto conferir = [&](const TDataSet &d, const char *quando) {
        ASSERT_EQ(d.FisicaCount(), int(esperado[0].size())) << quando;
        for (size_t c = 0; c < nomes.size(); ++c)
            for (int f = 0; f < d.FisicaCount(); ++f) {
                const QByteArray &e = esperado[c][size_t(f)];
                ASSERT_EQ(d.NuloFisico(f, int(c)), e.isNull()) << quando << " " << nomes[c] << " " << f;
                ASSERT_EQ(d.BytesFisicos(f, int(c)), e) << quando << " " << nomes[c] << " " << f;
                const QVariant v = d.ValorFisico(f, int(c));
                ASSERT_EQ(v.isNull(), e.isNull()) << quando << " " << nomes[c] << " " << f;
                if (!e.isNull()) {
                    ASSERT_EQ(v.toString(), QString::fromUtf8(e)) << quando << " " << f;
                }
                ASSERT_EQ(d.TextoFisicoIgual(f, int(c), e), true) << quando << " " << f;
            }
    };
    conferir(ds, "carga");

    // Edits: a new value in every column of a row, NULL and empty in another; a row deleted.
    ds.MoveTo(10);
    ds.Edit();
    // Row 10 gets a value new to each column, including the columns that held only a few repeated
    // texts.
    for (size_t c = 0; c < nomes.size(); ++c) {
        const QString novo = QStringLiteral("novo valor %1 ação").arg(c);
        ds.FieldByName(QLatin1String(nomes[c])).SetAsString(novo);
        esperado[c][10] = novo.toUtf8();
    }
    ds.Post();
    ds.MoveTo(11);
    ds.Edit();
    // Even columns get an empty text and odd ones NULL, so both kinds are checked in each kind of
    // column.
    for (size_t c = 0; c < nomes.size(); ++c) {
        ds.FieldByName(QLatin1String(nomes[c])).SetValue(c % 2 ? QVariant() : QVariant(QString("")));
        esperado[c][11] = c % 2 ? QByteArray() : QByteArray("");
    }
    ds.Post();
    // Deleting physical row 0 shifts every later row down, so each expected column drops its first
    // entry; the old row 10 is now row 9.
    ds.MoveTo(0);
    ds.Delete();
    for (auto &coluna : esperado)
        coluna.erase(coluna.begin());
    conferir(ds, "edição");

    auto copia = std::make_unique<TDataSet>();
    copia->CopyFrom(ds);
    conferir(*copia, "cópia");

    // Sorting by a coded column and filtering by a value agree with the expected texts.
    std::vector<int> ordemEsperada(esperado[1].size());
    std::iota(ordemEsperada.begin(), ordemEsperada.end(), 0);
    std::stable_sort(ordemEsperada.begin(), ordemEsperada.end(), [&](int a, int b) {
        const QByteArray &x = esperado[1][size_t(a)], &y = esperado[1][size_t(b)];
        if (x.isNull() || y.isNull()) return x.isNull() && !y.isNull();
        const QString sx = QString::fromUtf8(x), sy = QString::fromUtf8(y);
        const int r = sx.compare(sy, Qt::CaseInsensitive);
        return r ? r < 0 : sx.compare(sy) < 0;
    });
    ds.SetIndex({{"trezentos", false}});
    for (int linha = 0; linha < ds.RecordCount(); ++linha)
        ASSERT_EQ(ds.Fisica(linha), ordemEsperada[size_t(linha)]) << linha;
    ds.SetIndex({});
    // textoIgual compares column 0 with Não exactly, so NULL, empty and other texts are left out.
    // The count must equal the number of expected rows holding Não.
    ds.SetFilter([](const TLinha &l) { return l.textoIgual(0, "Não"); });
    EXPECT_EQ(ds.RecordCount(), int(std::count(esperado[0].begin(), esperado[0].end(), QByteArray("Não"))));
    for (ds.First(); !ds.Eof(); ds.Next())
        ASSERT_EQ(ds.FieldByName("poucos").AsString(), QString::fromUtf8("Não"));
}
