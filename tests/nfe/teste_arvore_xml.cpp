// The element tree of the NF-e reader: its own pass over a UTF-8 text gives the same tree as the
// DOM parser's, and whatever the pass does not take goes to the DOM parser.
#include "uArvoreXml.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace
{

QString sv(std::string_view v)
{
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// Every element of the tree, one line each: parent, name, local name, text, attributes, first
// child, next sibling, end of subtree.
QStringList descrever(const TArvoreXml &a)
{
    QStringList r;
    for (int32_t i = 0; i < a.Quantidade(); ++i) {
        const TNoXml n = a.No(i);
        EXPECT_EQ(n.Chave(), ChaveNomeXml(n.Nome()));
        QString linha = QStringLiteral("%1 pai=%2 nome=%3 texto=[%4] filho=%5 irmao=%6 fim=%7")
                            .arg(i)
                            .arg(n.Pai().Indice())
                            .arg(sv(n.Nome()), sv(n.Valor()))
                            .arg(n.PrimeiroFilho().Indice())
                            .arg(n.Proximo().Indice())
                            .arg(n.FimSubarvore());
        for (const char *at : {"Id", "versao", "nItem", "x", "y", "k", "b", "xmlns:n"})
            if (!n.Atributo(at).empty())
                linha += QStringLiteral(" @%1=[%2]").arg(QLatin1String(at), sv(n.Atributo(at)));
        r << linha;
    }
    return r;
}

struct Leitura {
    bool ok = false;
    bool peloDom = false;
    QString erro;
    QStringList arvore;
};

// pugi::encoding_utf8 sends the text straight to the DOM parser.
Leitura ler(QByteArray texto, pugi::xml_encoding codificacao)
{
    thread_local TArvoreXml a;
    Leitura l;
    l.ok = a.Ler(texto.data(), size_t(texto.size()), codificacao, l.erro);
    l.peloDom = a.PeloDom();
    if (l.ok) l.arvore = descrever(a);
    return l;
}

} // namespace

TEST(ArvoreXml, PassagemPropriaIgualAoDomNosFixtures)
{
    int proprias = 0;
    for (const char *pasta : {"/tests/nfe/fixtures", "/tests/analysis/fixtures"}) {
        const QDir dir(QStringLiteral(ZUVO_FONTE_DIR) + QLatin1String(pasta));
        for (const QString &nome : dir.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            QFile f(dir.filePath(nome));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray texto = f.readAll();
            const Leitura rapida = ler(texto, pugi::encoding_auto);
            if (rapida.peloDom) continue; // another encoding, or a cut text
            ++proprias;
            const Leitura dom = ler(texto, pugi::encoding_utf8);
            ASSERT_TRUE(rapida.ok && dom.ok) << nome.toStdString();
            EXPECT_EQ(rapida.arvore, dom.arvore) << nome.toStdString();
        }
    }
    EXPECT_GE(proprias, 20); // the UTF-8 fixtures do not need the DOM parser
}

TEST(ArvoreXml, CasosDaPassagem)
{
    struct Caso {
        const char *nome;
        QByteArray texto;
        bool propria; // taken by the pass itself (else by the DOM parser)
    };
    const Caso casos[] = {
        {"entidades, vazio, CDATA",
         "<a x=\"1\" y='2'><b>t&amp;u&lt;&gt;&quot;&apos;&#65;&#x42;&#231;</b><c/><d>  "
         "</d><e><![CDATA[x<y&z]]></e></a>",
         true},
        {"fins de linha", "<a k=\"1\r\n2\">x\r\ny\rz</a>", true},
        {"declaracao, comentario, instrucao",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><a><?pi x?><b>1<!--x-->2</b></a>", true},
        {"prefixos", "<n:a xmlns:n=\"u\"><n:b>1</n:b><c:b/></n:a>", true},
        {"duas raizes", "<a/><b>2</b>", true},
        {"texto depois do filho", "<a><b/>x</a>", true},
        {"BOM", "\xEF\xBB\xBF<a>1</a>", true},
        {"so espacos", "<a>\n  <b>1</b>\n</a>\n", true},
        {"brancos nos atributos", "<a\tb = \"v\" />", true},
        {"maior no atributo", "<a b=\"x>y\"/>", true},
        {"CDATA vazio primeiro", "<a><![CDATA[]]>x</a>", true},
        {"fechamento com espaco", "<a><b>1</b ></a >", true},
        {"UTF-8", "<a>Ação ☺</a>", true},
        {"fechamento trocado", "<a>1</b>", false},
        {"DOCTYPE", "<!DOCTYPE a><a/>", false},
        {"entidade desconhecida", "<a>&nbsp;</a>", false},
        {"e comercial solto", "<a>1 & 2</a>", false},
        {"referencia nula", "<a>&#0;</a>", false},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7</a>", false},
        {"atributo sem aspas", "<a b=1/>", false},
        {"cortado", "<a><b>x</b>", false},
        {"declaracao depois de brancos", "  <?xml version=\"1.0\"?><a/>", false},
        {"texto fora", "x<a/>", false},
        {"menor no atributo", "<a b=\"x<y\"/>", false},
        {"NUL", QByteArray("<a>1\0</a>", 9), false},
        {"UTF-16", QByteArray("\xFF\xFE<\0a\0/\0>\0", 10), false},
        {"vazio", "", false},
        {"instrucao sem alvo", "<?/?><a>x</a>", false},
        {"instrucao com espaco antes do alvo", "<a><? x?>1</a>", false},
    };
    for (const Caso &c : casos) {
        const Leitura rapida = ler(c.texto, pugi::encoding_auto);
        EXPECT_EQ(!rapida.peloDom, c.propria) << c.nome;
        if (!c.propria) continue;
        const Leitura dom = ler(c.texto, pugi::encoding_utf8);
        EXPECT_TRUE(rapida.ok && dom.ok) << c.nome << ": " << dom.erro.toStdString();
        EXPECT_EQ(rapida.arvore, dom.arvore) << c.nome;
    }
    // what the DOM parser rejects is an error with its reason
    for (const char *texto : {"<a><b>x</b>", "<?/?><a>x</a>", "<a><? x?>1</a>", "<?1?><a/>"}) {
        const Leitura recusado = ler(texto, pugi::encoding_auto);
        EXPECT_FALSE(recusado.ok) << texto;
        EXPECT_TRUE(recusado.erro.startsWith(QStringLiteral("XML inválido: ")))
            << recusado.erro.toStdString();
    }
    // the text the pass resolved
    const Leitura e = ler("<a><b>t&amp;u&#231;</b></a>", pugi::encoding_auto);
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.arvore.value(1).contains(QStringLiteral("texto=[t&uç]")))
        << e.arvore.join(QLatin1Char('\n')).toStdString();
}
