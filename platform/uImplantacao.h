#pragma once
// Deployment values: everything that differs from one office installation to another lives
// here with its default, overridable by the [Implantacao] section of Config.ini or by
// ZUVO_* environment variables (the environment wins).
#include <QString>

struct TImplantacao {
    QString servidorHost = QStringLiteral("127.0.0.1");
    QString servidorPorta = QStringLiteral("6330");
    QString servidorBanco = QStringLiteral("Clientes_Zuvo");
    QString servidorSchema = QStringLiteral("postgres");
    QString servidorUsuario = QStringLiteral("zuvo");
    QString servidorSenha = QStringLiteral("58.702.916_K%rt!");
    // 94-character key of the reversible password scrambling kept in Config.ini.
    QString chaveCrypt = QStringLiteral(
        "SG6ADISEEF6S37VEZ8290P759Q27NQ4OSOC40DDV P310O4LV45AHPJBD5IPOP82VWQO9B1HVPTV21DLZ745XH3QYRT01O");
    // TLS of the server connection, handed to libpq as sslmode and sslrootcert. Empty mode: the
    // library's default ("prefer": encrypted when the server offers it, nothing verified);
    // "verify-full" checks the server's certificate against sslRaiz (a CA file; a relative path
    // is taken from the program folder) and the host name.
    QString sslModo;
    QString sslRaiz;
    QString portaTunelServidor = QStringLiteral("11965");
    // Service provider shown on the login window and the home screen's status bar.
    QString fornecedorNome = QStringLiteral("Zuvo Sistemas");
    QString fornecedorSite = QStringLiteral("www.zuvo.com.br");
    QString fornecedorEmail = QStringLiteral("suporte@zuvo.com.br");
    QString fornecedorTelefone = QStringLiteral("(00) 0000-0000");
    QString fornecedorDownload = QStringLiteral("https://www.zuvo.com.br/download");
    // Public consultation pages of a document, by scheme and host: the national NF-e portal and
    // the state NFC-e portal (the paths are fixed by the document query screen).
    QString portalNFe = QStringLiteral("https://www.nfe.fazenda.gov.br");
    QString portalNFCe = QStringLiteral("http://app.sefaz.es.gov.br");
    // Folder of the program's own files (Config.ini, Zebedee); empty = PastaProgramaPara() of the
    // executable's folder.
    QString pastaPrograma;
};

// The values in force for this process. Tests may change them directly.
TImplantacao &Implantacao();

// The program folder: Implantacao().pastaPrograma when set, else PastaProgramaPara() of the
// executable's folder.
QString PastaPrograma();

// The program folder of an executable in pPastaExecutavel: that folder itself (a copy unpacked
// anywhere keeps its settings beside it), except for a program installed by the system's package
// manager (a folder under /usr), which never writes there: its settings live in the user's
// configuration folder, "zuvo-contador" (made owner-only when missing).
QString PastaProgramaPara(const QString &pPastaExecutavel);

// Reads overrides from the [Implantacao] section of an INI file and from the environment.
// Keys: Host, Porta, Banco, Schema, Usuario, SslModo, SslRaiz, PortalNFe, PortalNFCe; variables:
// ZUVO_DB_HOST, ZUVO_DB_PORTA, ZUVO_DB_BANCO, ZUVO_DB_SCHEMA, ZUVO_DB_USUARIO, ZUVO_DB_SENHA,
// ZUVO_DB_SSLMODE, ZUVO_DB_SSLRAIZ, ZUVO_CHAVE_CRYPT, ZUVO_PORTAL_NFE, ZUVO_PORTAL_NFCE.
void CarregarImplantacao(const QString &arquivoIni);
