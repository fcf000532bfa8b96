-- Demo data of the repository server: two accounting offices, staff users, five client
-- companies with their document tables (NF-e, NFC-e, CT-e, NFS-e, events and other files),
-- received and pending rows, an own series with numbering gaps, and a few thousand NFC-e for
-- the supermarket.
--
-- Run after schema.sql, with psql:  psql -v ON_ERROR_STOP=1 -d Clientes_Zuvo -f demo_dados.sql
-- Running it again replaces the demo rows (it removes its own offices, clients, users and
-- client tables first). The result is the same on every run: random choices come from a fixed
-- seed, and dates are fixed (periods 2024/11 to 2025/02).
--
-- Documents are real-looking: valid CNPJ/CPF check digits, 44-digit access keys with their
-- mod-11 check digit, NF-e/NFC-e in the 4.00 layout (nfeProc) that validate against
-- procNFe_v4.00.xsd. Their signatures are placeholders: structurally complete, signing nothing.
--
-- Logins (scripts/demo prints them; it reads them from the lines below):
\set contador_cnpj '27865757000102'
\set contador_senha 'exata2025'
\set contador2_cnpj '31542896000164'
\set usuario_nome 'suporte'
\set usuario_senha 'suporte2025'

\set ON_ERROR_STOP on
SET client_min_messages = warning;
SET datestyle = 'ISO, DMY';
SET TIME ZONE 'America/Sao_Paulo';

BEGIN;

DO $$ BEGIN PERFORM setseed(0.2025); END $$;

-- ---------------------------------------------------------------------------------------
-- Helpers (session-local: nothing of this stays in the database)
-- ---------------------------------------------------------------------------------------

-- CNPJ from its 12 base digits.
CREATE FUNCTION pg_temp.cnpj(p text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    w int[] := '{6,5,4,3,2,9,8,7,6,5,4,3,2}';
    s int := 0; d1 int; d2 int;
BEGIN
    FOR i IN 1..12 LOOP s := s + substr(p, i, 1)::int * w[i + 1]; END LOOP;
    d1 := CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END;
    s := 0;
    FOR i IN 1..12 LOOP s := s + substr(p, i, 1)::int * w[i]; END LOOP;
    s := s + d1 * 2;
    d2 := CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END;
    RETURN p || d1 || d2;
END $$;

-- CPF from its 9 base digits.
CREATE FUNCTION pg_temp.cpf(p text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE s int := 0; d1 int; d2 int;
BEGIN
    FOR i IN 1..9 LOOP s := s + substr(p, i, 1)::int * (11 - i); END LOOP;
    d1 := CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END;
    s := 0;
    FOR i IN 1..9 LOOP s := s + substr(p, i, 1)::int * (12 - i); END LOOP;
    s := s + d1 * 2;
    d2 := CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END;
    RETURN p || d1 || d2;
END $$;

-- Check digit of an access key (43 digits), mod 11 with weights 2..9 from the right.
CREATE FUNCTION pg_temp.dv_chave(p text) RETURNS int LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE s int := 0; w int := 2;
BEGIN
    FOR i IN REVERSE length(p)..1 LOOP
        s := s + substr(p, i, 1)::int * w;
        w := CASE WHEN w = 9 THEN 2 ELSE w + 1 END;
    END LOOP;
    RETURN CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END;
END $$;

-- EAN-13 from its 12 base digits.
CREATE FUNCTION pg_temp.ean13(p text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE s int := 0;
BEGIN
    FOR i IN 1..12 LOOP
        s := s + substr(p, i, 1)::int * CASE WHEN i % 2 = 0 THEN 3 ELSE 1 END;
    END LOOP;
    RETURN p || ((10 - s % 10) % 10);
END $$;

-- State registration of Espírito Santo (8 digits + check digit).
CREATE FUNCTION pg_temp.ie_es(p text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE s int := 0;
BEGIN
    FOR i IN 1..8 LOOP s := s + substr(p, i, 1)::int * (10 - i); END LOOP;
    RETURN p || CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END;
END $$;

CREATE FUNCTION pg_temp.x(t text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT replace(replace(replace(replace(t, '&', '&amp;'), '<', '&lt;'), '>', '&gt;'), '"', '&quot;')
$$;

-- Decimal texts of the XML layouts (dot, fixed decimals).
CREATE FUNCTION pg_temp.d2(n numeric) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT to_char(round(n, 2), 'FM999999999990.00')
$$;
CREATE FUNCTION pg_temp.d4(n numeric) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT to_char(round(n, 4), 'FM999999999990.0000')
$$;
-- Brazilian money text: 1.234,56
CREATE FUNCTION pg_temp.br(n numeric) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT translate(to_char(round(n, 2), 'FM999,999,999,990.00'), ',.', '.,')
$$;
-- Amount with two implied decimals, zero-padded (Sintegra).
CREATE FUNCTION pg_temp.z(n numeric, w int) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT lpad((round(n * 100))::bigint::text, w, '0')
$$;
-- Amount as SPED writes it: 1234,56
CREATE FUNCTION pg_temp.sp(n numeric) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT replace(to_char(round(n, 2), 'FM999999999990.00'), '.', ',')
$$;

CREATE FUNCTION pg_temp.dh(t timestamp) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT to_char(t, 'YYYY-MM-DD"T"HH24:MI:SS') || '-03:00'
$$;

-- Deterministic pseudo-random bytes derived from a text.
CREATE FUNCTION pg_temp.bytes(seed text, n int) RETURNS bytea LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE r bytea := ''::bytea; i int := 0;
BEGIN
    WHILE length(r) < n LOOP
        r := r || sha256(convert_to(seed || ':' || i, 'UTF8'));
        i := i + 1;
    END LOOP;
    RETURN substring(r FROM 1 FOR n);
END $$;
CREATE FUNCTION pg_temp.hex(seed text, n int) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT upper(substr(encode(pg_temp.bytes(seed, (n + 1) / 2), 'hex'), 1, n))
$$;
CREATE FUNCTION pg_temp.b64(seed text, n int) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT replace(encode(pg_temp.bytes(seed, n), 'base64'), E'\n', '')
$$;

-- Placeholder XML signature: the structure of a real enveloped signature (so the document
-- validates against the layout), with values that sign nothing.
CREATE FUNCTION pg_temp.assinatura(uri text, seed text, certificado text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>'
        || '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
        || '<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>'
        || '<Reference URI="' || uri || '"><Transforms>'
        || '<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
        || '<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>'
        || '<DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/>'
        || '<DigestValue>' || pg_temp.b64('digest' || seed, 20) || '</DigestValue></Reference></SignedInfo>'
        || '<SignatureValue>' || pg_temp.b64('assinatura' || seed, 256) || '</SignatureValue>'
        || '<KeyInfo><X509Data><X509Certificate>' || certificado || '</X509Certificate></X509Data></KeyInfo></Signature>'
$$;

-- A one-page PDF (Helvetica, WinAnsi text) with a title and lines of text.
CREATE FUNCTION pg_temp.pdf(titulo text, linhas text[]) RETURNS bytea LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    conteudo text;
    objs text[];
    corpo text;
    offs int[] := '{}';
    xref text;
    i int;
    esc text;
BEGIN
    conteudo := E'0.5 w 36 36 523 770 re S\n0.9 g 36 760 523 46 re f 0 g\n'
        || 'BT /F1 15 Tf 48 778 Td (' || replace(replace(replace(titulo, '\', '\\'), '(', '\('), ')', '\)') || E') Tj ET\n'
        || E'BT /F2 10 Tf 48 736 Td 15 TL\n';
    FOREACH esc IN ARRAY linhas LOOP
        conteudo := conteudo || '(' || replace(replace(replace(esc, '\', '\\'), '(', '\('), ')', '\)') || E') Tj T*\n';
    END LOOP;
    conteudo := conteudo || E'ET\n';

    objs := ARRAY[
        '<< /Type /Catalog /Pages 2 0 R >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>',
        '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>',
        '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
        '<< /Length ' || length(conteudo) || E' >>\nstream\n' || conteudo || 'endstream'];

    -- One byte per character in WinAnsi, so text lengths are byte offsets.
    corpo := E'%PDF-1.4\n';
    FOR i IN 1..array_length(objs, 1) LOOP
        offs := offs || length(corpo);
        corpo := corpo || i || E' 0 obj\n' || objs[i] || E'\nendobj\n';
    END LOOP;
    xref := E'xref\n0 ' || (array_length(objs, 1) + 1) || E'\n0000000000 65535 f \n';
    FOR i IN 1..array_length(offs, 1) LOOP
        xref := xref || lpad(offs[i]::text, 10, '0') || E' 00000 n \n';
    END LOOP;
    corpo := corpo || xref || 'trailer << /Size ' || (array_length(objs, 1) + 1) || E' /Root 1 0 R >>\nstartxref\n'
        || (length(corpo)) || E'\n%%EOF\n';
    RETURN convert_to(corpo, 'WIN1252');
END $$;

-- ---------------------------------------------------------------------------------------
-- Companies (offices, clients, suppliers) and products
-- ---------------------------------------------------------------------------------------

CREATE TEMP TABLE emp (
    apelido  text PRIMARY KEY,
    cnpj     text NOT NULL,
    razao    text NOT NULL,
    fantasia text NOT NULL,
    ie       text NOT NULL,      -- '' when the company has none
    im       text NOT NULL,
    xlgr     text, nro text, bairro text, cmun text, xmun text, uf text, cuf text, cep text,
    fone     text, email text,
    crt      text,               -- 1 Simples Nacional, 3 regime normal
    regime   text,               -- simples, presumido, real
    certificado text             -- placeholder X509 certificate (base64)
);

INSERT INTO emp (apelido, cnpj, razao, fantasia, ie, im, xlgr, nro, bairro, cmun, xmun, uf, cuf, cep, fone, email, crt, regime) VALUES
  ('super',   pg_temp.cnpj('074123580001'), 'SUPERMERCADO BOM PRECO VITORIA LTDA', 'Supermercado Bom Preço',
   pg_temp.ie_es('08215473'), '1042387', 'AVENIDA NOSSA SENHORA DA PENHA', '1520', 'PRAIA DO CANTO', '3205309', 'VITORIA', 'ES', '32', '29055131', '2732254100', 'fiscal@bompreco.com.br', '3', 'real'),
  ('auto',    pg_temp.cnpj('196385240001'), 'AUTO PECAS CAPIXABA LTDA', 'Capixaba Auto Peças',
   pg_temp.ie_es('08317265'), '2210934', 'RODOVIA DO SOL', '3200', 'PRAIA DE ITAPARICA', '3205200', 'VILA VELHA', 'ES', '32', '29102020', '2733297788', 'compras@capixabapecas.com.br', '3', 'presumido'),
  ('transp',  pg_temp.cnpj('113579860001'), 'TRANSPORTADORA ROTA DO SOL LTDA', 'Rota do Sol Transportes',
   pg_temp.ie_es('08129934'), '3320871', 'RODOVIA BR 101 NORTE KM 262', 'S/N', 'CIVIT II', '3205002', 'SERRA', 'ES', '32', '29168030', '2732412020', 'cte@rotadosol.com.br', '3', 'presumido'),
  ('clinica', pg_temp.cnpj('258469130001'), 'CLINICA VIDA PLENA SERVICOS MEDICOS LTDA', 'Clínica Vida Plena',
   '', '4471209', 'RUA JOSE ALEXANDRE BUAIZ', '190', 'ENSEADA DO SUA', '3205309', 'VITORIA', 'ES', '32', '29050545', '2733251234', 'financeiro@vidaplena.med.br', '3', 'presumido'),
  ('padaria', pg_temp.cnpj('342716950001'), 'PADARIA E CONFEITARIA PAO DOURADO LTDA', 'Pão Dourado',
   pg_temp.ie_es('08421856'), '5120377', 'RUA SETE DE SETEMBRO', '415', 'CENTRO', '3201308', 'CARIACICA', 'ES', '32', '29140020', '2733364455', 'contato@paodourado.com.br', '1', 'simples'),
  ('serrana', pg_temp.cnpj('053917480001'), 'DISTRIBUIDORA DE ALIMENTOS SERRANA LTDA', 'Serrana Alimentos',
   pg_temp.ie_es('08055218'), '', 'RODOVIA ES 010', '8800', 'JARDIM LIMOEIRO', '3205002', 'SERRA', 'ES', '32', '29164018', '2732285000', 'nfe@serrana.com.br', '3', 'real'),
  ('bebidas', pg_temp.cnpj('089264710001'), 'BEBIDAS LITORAL DISTRIBUIDORA LTDA', 'Litoral Bebidas',
   pg_temp.ie_es('08177342'), '', 'AVENIDA CARLOS LINDENBERG', '5400', 'GLORIA', '3205200', 'VILA VELHA', 'ES', '32', '29122135', '2733399000', 'nfe@litoralbebidas.com.br', '3', 'real'),
  ('minas',   pg_temp.cnpj('167452930001'), 'COMERCIAL DE AUTOPECAS MINAS SUL LTDA', 'Minas Sul Autopeças',
   '0623418770084', '', 'AVENIDA AMAZONAS', '7020', 'GAMELEIRA', '3106200', 'BELO HORIZONTE', 'MG', '31', '30510000', '3133716000', 'faturamento@minassul.com.br', '3', 'real'),
  ('posto',   pg_temp.cnpj('204691870001'), 'POSTO RODOVIA BR 101 SERRA LTDA', 'Posto Rodovia',
   pg_temp.ie_es('08290014'), '', 'RODOVIA BR 101 NORTE KM 258', 'S/N', 'CARAPINA', '3205002', 'SERRA', 'ES', '32', '29161001', '2732384411', 'nfe@postorodovia.com.br', '3', 'real'),
  ('oficina1', pg_temp.cnpj('287314560001'), 'OFICINA MECANICA DOIS IRMAOS LTDA', 'Oficina Dois Irmãos',
   pg_temp.ie_es('08512447'), '', 'RUA ANTONIO ATAIDE', '1200', 'CENTRO', '3205200', 'VILA VELHA', 'ES', '32', '29100295', '2733891020', 'oficina@doisirmaos.com.br', '1', 'simples'),
  ('oficina2', pg_temp.cnpj('301947280001'), 'CENTRO AUTOMOTIVO LARANJEIRAS LTDA', 'Laranjeiras Car Center',
   pg_temp.ie_es('08533011'), '', 'AVENIDA CENTRAL', '455', 'PARQUE RESIDENCIAL LARANJEIRAS', '3205002', 'SERRA', 'ES', '32', '29165130', '2733287744', 'contato@laranjeirascar.com.br', '1', 'simples'),
  ('super2',  pg_temp.cnpj('074123580002'), 'SUPERMERCADO BOM PRECO VITORIA LTDA', 'Bom Preço Jardim Camburi',
   pg_temp.ie_es('08215481'), '1042395', 'AVENIDA DANTE MICHELINI', '2840', 'JARDIM CAMBURI', '3205309', 'VITORIA', 'ES', '32', '29060235', '2732254200', 'fiscal@bompreco.com.br', '3', 'real'),
  ('farma',   pg_temp.cnpj('129538640001'), 'FARMAQUIMICA HOSPITALAR LTDA', 'Farmaquímica',
   pg_temp.ie_es('08364452'), '', 'RUA DESEMBARGADOR SAMPAIO', '88', 'PRAIA DO CANTO', '3205309', 'VITORIA', 'ES', '32', '29055250', '2733156600', 'vendas@farmaquimica.com.br', '3', 'real');

UPDATE emp SET certificado = pg_temp.b64('certificado' || cnpj, 690);

-- Products. icms: CST of the seller ('00' taxed, '60' tax substitution already paid, '40'
-- exempt); pis: '01' taxed, '04' single-phase (monofásico), '06' zero rate. A few codes are
-- deliberately wrong (a single-phase NCM sold as '01') so the analysis has something to flag.
CREATE TEMP TABLE prod (
    grupo text, cprod text PRIMARY KEY, ean text, xprod text, ncm text, cest text, ucom text,
    preco numeric, icms text, aliq numeric, pis text, ibpt numeric, anp text, desc_anp text, cfop text
);
INSERT INTO prod (grupo, cprod, ean, xprod, ncm, cest, ucom, preco, icms, aliq, pis, ibpt, anp, desc_anp, cfop) VALUES
  ('mercado', '000101', pg_temp.ean13('789100010101'), 'ARROZ BRANCO TIPO 1 5KG', '10063021', NULL, 'UN', 24.90, '00', 7, '06', 18.5, NULL, NULL, NULL),
  ('mercado', '000102', pg_temp.ean13('789100010202'), 'FEIJAO PRETO TIPO 1 1KG', '07133319', NULL, 'UN', 8.49, '00', 7, '06', 18.5, NULL, NULL, NULL),
  ('mercado', '000103', pg_temp.ean13('789100010303'), 'ACUCAR CRISTAL 5KG', '17011400', NULL, 'UN', 21.90, '00', 17, '01', 30.2, NULL, NULL, NULL),
  ('mercado', '000104', pg_temp.ean13('789100010404'), 'CAFE TORRADO E MOIDO 500G', '09012100', NULL, 'UN', 18.79, '00', 17, '06', 25.1, NULL, NULL, NULL),
  ('mercado', '000105', pg_temp.ean13('789100010505'), 'OLEO DE SOJA REFINADO 900ML', '15079011', NULL, 'UN', 7.99, '00', 12, '06', 22.4, NULL, NULL, NULL),
  ('mercado', '000106', pg_temp.ean13('789100010606'), 'LEITE UHT INTEGRAL 1L', '04012010', NULL, 'UN', 5.39, '00', 7, '06', 18.5, NULL, NULL, NULL),
  ('mercado', '000107', pg_temp.ean13('789100010707'), 'MACARRAO ESPAGUETE 500G', '19021900', '1704900', 'UN', 4.59, '60', 17, '01', 30.2, NULL, NULL, NULL),
  ('mercado', '000108', pg_temp.ean13('789100010808'), 'BISCOITO CREAM CRACKER 400G', '19053100', '1705800', 'UN', 5.79, '60', 17, '01', 30.2, NULL, NULL, NULL),
  ('mercado', '000109', pg_temp.ean13('789100010909'), 'REFRIGERANTE GUARANA 2L', '22021000', '0300700', 'UN', 8.99, '60', 17, '04', 37.8, NULL, NULL, NULL),
  ('mercado', '000110', pg_temp.ean13('789100011010'), 'CERVEJA PILSEN LATA 350ML', '22030000', '0302100', 'UN', 3.99, '60', 25, '04', 55.6, NULL, NULL, NULL),
  ('mercado', '000111', pg_temp.ean13('789100011111'), 'AGUA TONICA LATA 350ML', '22021000', '0300700', 'UN', 4.29, '60', 17, '01', 37.8, NULL, NULL, NULL),
  ('mercado', '000112', pg_temp.ean13('789100011212'), 'SABAO EM PO 1,6KG', '34022000', '1100200', 'UN', 19.90, '60', 17, '01', 35.9, NULL, NULL, NULL),
  ('mercado', '000113', pg_temp.ean13('789100011313'), 'PAPEL HIGIENICO FOLHA DUPLA 12 ROLOS', '48181000', '2000300', 'PCT', 22.90, '60', 17, '01', 33.1, NULL, NULL, NULL),
  ('mercado', '000114', pg_temp.ean13('789100011414'), 'SHAMPOO ANTICASPA 400ML', '33051000', '2002000', 'UN', 17.49, '60', 17, '04', 44.2, NULL, NULL, NULL),
  ('mercado', '000115', '', 'BANANA PRATA KG', '08039000', NULL, 'KG', 6.98, '40', 0, '06', 9.1, NULL, NULL, NULL),
  ('mercado', '000116', '', 'CARNE BOVINA PATINHO KG', '02013000', NULL, 'KG', 42.90, '00', 7, '06', 18.5, NULL, NULL, NULL),
  ('mercado', '000117', '', 'PAO FRANCES KG', '19059090', NULL, 'KG', 15.90, '00', 17, '01', 25.6, NULL, NULL, NULL),
  ('mercado', '000118', pg_temp.ean13('789100011818'), 'DETERGENTE LIQUIDO NEUTRO 500ML', '34022000', '1100100', 'UN', 2.49, '60', 17, '04', 35.9, NULL, NULL, NULL),
  ('pecas',   'AP1001', pg_temp.ean13('789200010011'), 'PASTILHA DE FREIO DIANTEIRA GOL G5', '87083090', '0100800', 'JG', 89.90, '60', 17, '04', 32.5, NULL, NULL, NULL),
  ('pecas',   'AP1002', pg_temp.ean13('789200010022'), 'FILTRO DE OLEO MOTOR 1.0/1.6', '84212300', '0102300', 'UN', 24.50, '60', 17, '04', 32.5, NULL, NULL, NULL),
  ('pecas',   'AP1003', pg_temp.ean13('789200010033'), 'AMORTECEDOR DIANTEIRO ONIX', '87088000', '0105400', 'UN', 289.00, '60', 17, '04', 32.5, NULL, NULL, NULL),
  ('pecas',   'AP1004', pg_temp.ean13('789200010044'), 'VELA DE IGNICAO IRIDIUM', '85111000', '0106700', 'UN', 54.90, '60', 17, '04', 32.5, NULL, NULL, NULL),
  ('pecas',   'AP1005', pg_temp.ean13('789200010055'), 'PNEU 175/70 R14 84T', '40111000', '1600100', 'UN', 379.90, '60', 17, '04', 32.5, NULL, NULL, NULL),
  ('pecas',   'AP1006', pg_temp.ean13('789200010066'), 'OLEO LUBRIFICANTE 5W30 SINTETICO 1L', '27101932', '0600700', 'UN', 42.90, '60', 17, '04', 32.5, NULL, NULL, NULL),
  ('pecas',   'AP1007', pg_temp.ean13('789200010077'), 'BATERIA 60AH SELADA', '85071000', '0100300', 'UN', 459.00, '60', 17, '01', 32.5, NULL, NULL, NULL),
  ('pecas',   'AP1008', pg_temp.ean13('789200010088'), 'PALHETA LIMPADOR PARABRISA 21 POL', '85129000', '0107100', 'PAR', 39.90, '00', 17, '01', 32.5, NULL, NULL, NULL),
  ('comb',    'CB0001', '', 'OLEO DIESEL B S10', '27101921', '0600600', 'L', 6.19, '60', 0, '04', 28.7, '820101034', 'OLEO DIESEL B S10 - COMUM', '5656'),
  ('comb',    'CB0002', '', 'ARLA 32 GRANEL', '31021010', NULL, 'L', 3.89, '00', 17, '01', 22.0, NULL, NULL, NULL),
  ('saude',   'FQ0101', pg_temp.ean13('789300010101'), 'LUVA PROCEDIMENTO NITRILICA M CX 100', '40151900', NULL, 'CX', 38.50, '00', 17, '01', 26.0, NULL, NULL, NULL),
  ('saude',   'FQ0102', pg_temp.ean13('789300010202'), 'SERINGA DESCARTAVEL 5ML CX 100', '90183119', NULL, 'CX', 52.00, '40', 0, '06', 15.0, NULL, NULL, NULL),
  ('saude',   'FQ0103', pg_temp.ean13('789300010303'), 'ALCOOL 70 POR CENTO 1L', '22071090', NULL, 'UN', 9.80, '00', 17, '01', 30.0, NULL, NULL, NULL),
  ('saude',   'FQ0104', pg_temp.ean13('789300010404'), 'GAZE HIDROFILA 7,5X7,5 PCT 500', '30059090', NULL, 'PCT', 44.90, '00', 12, '04', 15.0, NULL, NULL, NULL),
  ('padaria', 'PD0001', '', 'PAO FRANCES KG', '19059090', NULL, 'KG', 16.90, '00', 17, '01', 25.6, NULL, NULL, NULL),
  ('padaria', 'PD0002', '', 'BOLO DE CENOURA COM CHOCOLATE KG', '19059090', NULL, 'KG', 39.90, '00', 17, '01', 25.6, NULL, NULL, NULL),
  ('padaria', 'PD0003', '', 'CAFE EXPRESSO', '21011110', NULL, 'UN', 6.50, '00', 17, '01', 25.6, NULL, NULL, NULL),
  ('padaria', 'PD0004', pg_temp.ean13('789400010401'), 'REFRIGERANTE COLA LATA 350ML', '22021000', '0300700', 'UN', 5.50, '60', 17, '04', 37.8, NULL, NULL, NULL),
  ('padaria', 'PD0005', '', 'SALGADO ASSADO UNIDADE', '19059090', NULL, 'UN', 7.90, '00', 17, '01', 25.6, NULL, NULL, NULL),
  ('padaria', 'PD0006', '', 'SONHO DE CREME UNIDADE', '19059090', NULL, 'UN', 6.90, '00', 17, '01', 25.6, NULL, NULL, NULL);

-- Staging area: every document row is built here first, then copied into its client's table.
CREATE TEMP TABLE doc (
    cli text NOT NULL, ord bigserial,
    tipo text, nome text NOT NULL DEFAULT '', data_emi date, data_cheg timestamp(0), tipo_e_s text,
    cnpj_emit text NOT NULL DEFAULT '', cnpj_dest text NOT NULL DEFAULT '', chave text NOT NULL DEFAULT '',
    modelo text NOT NULL DEFAULT '', numero text NOT NULL DEFAULT '0', serie text NOT NULL DEFAULT '',
    status text, emissao text, competencia text, cfop text NOT NULL DEFAULT '',
    tpag text, vnf numeric, vbc numeric, vicms numeric,
    arquivo text, arquivo_bin bytea, evento text, evento_bin bytea,
    escriturado text NOT NULL DEFAULT 'N', motivo text NOT NULL DEFAULT '', ch_pai text NOT NULL DEFAULT '',
    data_contador timestamp(0), contingencia text NOT NULL DEFAULT 'N', contingencia_horas text NOT NULL DEFAULT '',
    tipo_binario text
);

-- Sequence numbers of authorisation protocols.
CREATE TEMP SEQUENCE protocolo START 1000000;

-- ---------------------------------------------------------------------------------------
-- Document builders
-- ---------------------------------------------------------------------------------------

-- Access key: cUF, AAMM, CNPJ, model, series, number, issue type, numeric code, check digit.
CREATE FUNCTION pg_temp.chave(cuf text, dh timestamp, cnpj text, modelo int, serie int, numero int, tpemis int, cnum text)
RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE b text;
BEGIN
    b := cuf || to_char(dh, 'YYMM') || cnpj || lpad(modelo::text, 2, '0') || lpad(serie::text, 3, '0')
        || lpad(numero::text, 9, '0') || tpemis || cnum;
    RETURN b || pg_temp.dv_chave(b);
END $$;

CREATE FUNCTION pg_temp.protocolo(cuf text, dh timestamp) RETURNS text LANGUAGE sql AS $$
    SELECT '1' || cuf || to_char(dh, 'YY') || lpad(nextval('pg_temp.protocolo')::text, 10, '0')
$$;

-- NF-e (model 55) or NFC-e (model 65) in the 4.00 layout, as nfeProc with its protocol.
--   itens: [{"p": product code, "q": quantity, "icms": optional CST override}, ...]
--   tpag: 01 cash, 03 credit card, 04 debit card, 05 store credit, 15 bank slip, 17 PIX
--   status: '1' authorised, '2' cancelled (protocol 101), '3' denied (302),
--           '5' being typed (no protocol: the bare NFe)
--   dest: a company of emp, or NULL (with cpf for an identified consumer, or nobody)
CREATE FUNCTION pg_temp.nfe(
    p_mod int, p_serie int, p_nnf int, p_dh timestamp, p_emit text, p_dest text, p_cpf text,
    p_itens jsonb, p_tpag text, p_status text DEFAULT '1', p_tpemis int DEFAULT 1,
    p_natop text DEFAULT 'VENDA DE MERCADORIA', p_infcpl text DEFAULT NULL,
    OUT chave text, OUT xml text, OUT vnf numeric, OUT cfop text, OUT nprot text, OUT dhrecbto timestamp,
    OUT vbc numeric, OUT vicms numeric)
LANGUAGE plpgsql AS $$
DECLARE
    em emp; de emp; pr prod; it record;
    v_cnf text; v_inter boolean; v_nfce boolean := p_mod = 65;
    v_cst text; v_vprod numeric; v_bc numeric; v_icms numeric; v_bcst numeric; v_st numeric;
    v_picms numeric; v_cfop text; v_trib numeric; g_icms text; g_pis text; g_cof text;
    r_pis numeric; r_cof numeric; v_pis numeric; v_cof numeric;
    t_prod numeric := 0; t_bc numeric := 0; t_icms numeric := 0; t_bcst numeric := 0; t_st numeric := 0;
    t_pis numeric := 0; t_cof numeric := 0; t_trib numeric := 0; t_peso numeric := 0; t_vol int := 0;
    v_dets text := ''; v_ide text; v_emit text; v_dest text := ''; v_total text; v_transp text;
    v_cobr text := ''; v_pag text; v_adic text; v_supl text := ''; v_prot text := ''; v_nfe text;
    v_vpag numeric; v_card text := ''; v_troco text := ''; v_cstat text; v_xmotivo text;
    v_digval text; v_endereco text;
BEGIN
    SELECT * INTO STRICT em FROM emp WHERE apelido = p_emit;
    IF p_dest IS NOT NULL THEN
        SELECT * INTO STRICT de FROM emp WHERE apelido = p_dest;
    END IF;
    v_inter := p_dest IS NOT NULL AND de.uf <> em.uf;
    v_cnf := lpad(((p_nnf::bigint * 7919 + p_serie * 104729 + p_mod * 613) % 89999999 + 10000000)::text, 8, '0');
    chave := pg_temp.chave(em.cuf, p_dh, em.cnpj, p_mod, p_serie, p_nnf, p_tpemis, v_cnf);
    r_pis := CASE em.regime WHEN 'real' THEN 1.65 ELSE 0.65 END;
    r_cof := CASE em.regime WHEN 'real' THEN 7.60 ELSE 3.00 END;

    FOR it IN
        SELECT t.n, t.j->>'p' AS cprod, (t.j->>'q')::numeric AS q, t.j->>'icms' AS icms
          FROM jsonb_array_elements(p_itens) WITH ORDINALITY AS t(j, n)
         ORDER BY t.n
    LOOP
        SELECT * INTO STRICT pr FROM prod WHERE prod.cprod = it.cprod;
        v_cst := coalesce(it.icms, pr.icms);
        v_vprod := round(it.q * pr.preco, 2);
        v_bc := 0; v_icms := 0; v_bcst := 0; v_st := 0;
        v_picms := CASE WHEN v_inter THEN 12 ELSE pr.aliq END;
        v_cfop := coalesce(pr.cfop, CASE
            WHEN v_cst = '10' THEN CASE WHEN v_inter THEN '6403' ELSE '5403' END
            WHEN v_cst = '60' THEN CASE WHEN v_inter THEN '6404' ELSE '5405' END
            ELSE CASE WHEN v_inter THEN '6102' ELSE '5102' END END);
        IF cfop IS NULL THEN cfop := v_cfop; END IF;

        IF em.crt <> '3' THEN
            g_icms := format('<ICMSSN%1$s><orig>0</orig><CSOSN>%1$s</CSOSN></ICMSSN%1$s>',
                             CASE WHEN v_cst IN ('60', '10') THEN '500' ELSE '102' END);
        ELSIF v_cst = '00' THEN
            v_bc := v_vprod; v_icms := round(v_bc * v_picms / 100, 2);
            g_icms := format('<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>%s</vBC><pICMS>%s</pICMS><vICMS>%s</vICMS></ICMS00>',
                             pg_temp.d2(v_bc), pg_temp.d2(v_picms), pg_temp.d2(v_icms));
        ELSIF v_cst = '10' THEN
            v_bc := v_vprod; v_icms := round(v_bc * v_picms / 100, 2);
            v_bcst := round(v_vprod * 1.7178, 2);
            v_st := greatest(round(v_bcst * 0.17 - v_icms, 2), 0);
            g_icms := format('<ICMS10><orig>0</orig><CST>10</CST><modBC>3</modBC><vBC>%s</vBC><pICMS>%s</pICMS><vICMS>%s</vICMS>'
                             '<modBCST>4</modBCST><pMVAST>71.78</pMVAST><vBCST>%s</vBCST><pICMSST>17.00</pICMSST><vICMSST>%s</vICMSST></ICMS10>',
                             pg_temp.d2(v_bc), pg_temp.d2(v_picms), pg_temp.d2(v_icms), pg_temp.d2(v_bcst), pg_temp.d2(v_st));
        ELSIF v_cst = '40' THEN
            g_icms := '<ICMS40><orig>0</orig><CST>40</CST></ICMS40>';
        ELSE
            g_icms := '<ICMS60><orig>0</orig><CST>60</CST></ICMS60>';
        END IF;

        IF em.regime = 'simples' THEN
            v_pis := 0; v_cof := 0;
            g_pis := '<PIS><PISOutr><CST>49</CST><vBC>0.00</vBC><pPIS>0.00</pPIS><vPIS>0.00</vPIS></PISOutr></PIS>';
            g_cof := '<COFINS><COFINSOutr><CST>49</CST><vBC>0.00</vBC><pCOFINS>0.00</pCOFINS><vCOFINS>0.00</vCOFINS></COFINSOutr></COFINS>';
        ELSIF pr.pis <> '01' THEN
            v_pis := 0; v_cof := 0;
            g_pis := format('<PIS><PISNT><CST>%s</CST></PISNT></PIS>', pr.pis);
            g_cof := format('<COFINS><COFINSNT><CST>%s</CST></COFINSNT></COFINS>', pr.pis);
        ELSE
            v_pis := round(v_vprod * r_pis / 100, 2); v_cof := round(v_vprod * r_cof / 100, 2);
            g_pis := format('<PIS><PISAliq><CST>01</CST><vBC>%s</vBC><pPIS>%s</pPIS><vPIS>%s</vPIS></PISAliq></PIS>',
                            pg_temp.d2(v_vprod), pg_temp.d4(r_pis), pg_temp.d2(v_pis));
            g_cof := format('<COFINS><COFINSAliq><CST>01</CST><vBC>%s</vBC><pCOFINS>%s</pCOFINS><vCOFINS>%s</vCOFINS></COFINSAliq></COFINS>',
                            pg_temp.d2(v_vprod), pg_temp.d4(r_cof), pg_temp.d2(v_cof));
        END IF;
        v_trib := round(v_vprod * pr.ibpt / 100, 2);

        v_dets := v_dets || format(
            '<det nItem="%s"><prod><cProd>%s</cProd><cEAN>%s</cEAN><xProd>%s</xProd><NCM>%s</NCM>%s<CFOP>%s</CFOP>'
            '<uCom>%s</uCom><qCom>%s</qCom><vUnCom>%s</vUnCom><vProd>%s</vProd><cEANTrib>%s</cEANTrib><uTrib>%s</uTrib>'
            '<qTrib>%s</qTrib><vUnTrib>%s</vUnTrib><indTot>1</indTot>%s</prod>'
            '<imposto><vTotTrib>%s</vTotTrib><ICMS>%s</ICMS>%s%s</imposto></det>',
            it.n, pr.cprod, CASE WHEN pr.ean = '' THEN 'SEM GTIN' ELSE pr.ean END, pg_temp.x(pr.xprod), pr.ncm,
            CASE WHEN pr.cest IS NULL THEN '' ELSE '<CEST>' || pr.cest || '</CEST>' END,
            v_cfop, pr.ucom, pg_temp.d4(it.q), pg_temp.d4(pr.preco), pg_temp.d2(v_vprod),
            CASE WHEN pr.ean = '' THEN 'SEM GTIN' ELSE pr.ean END, pr.ucom, pg_temp.d4(it.q), pg_temp.d4(pr.preco),
            CASE WHEN pr.anp IS NULL THEN ''
                 ELSE format('<comb><cProdANP>%s</cProdANP><descANP>%s</descANP><UFCons>%s</UFCons></comb>', pr.anp, pr.desc_anp, em.uf) END,
            pg_temp.d2(v_trib), g_icms, g_pis, g_cof);

        t_prod := t_prod + v_vprod; t_bc := t_bc + v_bc; t_icms := t_icms + v_icms;
        t_bcst := t_bcst + v_bcst; t_st := t_st + v_st; t_pis := t_pis + v_pis; t_cof := t_cof + v_cof;
        t_trib := t_trib + v_trib; t_vol := t_vol + ceil(it.q)::int; t_peso := t_peso + it.q * 0.85;
    END LOOP;
    vnf := t_prod + t_st;
    vbc := t_bc;
    vicms := t_icms;

    v_ide := format(
        '<ide><cUF>%s</cUF><cNF>%s</cNF><natOp>%s</natOp><mod>%s</mod><serie>%s</serie><nNF>%s</nNF><dhEmi>%s</dhEmi>%s'
        '<tpNF>1</tpNF><idDest>%s</idDest><cMunFG>%s</cMunFG><tpImp>%s</tpImp><tpEmis>%s</tpEmis><cDV>%s</cDV>'
        '<tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>%s</indFinal><indPres>1</indPres><procEmi>0</procEmi>'
        '<verProc>EmissorWeb 4.2.1</verProc>%s</ide>',
        em.cuf, v_cnf, p_natop, p_mod, p_serie, p_nnf, pg_temp.dh(p_dh),
        CASE WHEN v_nfce THEN '' ELSE '<dhSaiEnt>' || pg_temp.dh(p_dh) || '</dhSaiEnt>' END,
        CASE WHEN v_inter THEN 2 ELSE 1 END, em.cmun, CASE WHEN v_nfce THEN 4 ELSE 1 END, p_tpemis, right(chave, 1),
        CASE WHEN v_nfce OR p_dest = 'clinica' THEN 1 ELSE 0 END,
        CASE WHEN p_tpemis = 1 THEN ''
             ELSE '<dhCont>' || pg_temp.dh(p_dh - interval '25 minutes')
                  || '</dhCont><xJust>Falha de comunicação com a SEFAZ: emissão em contingência offline</xJust>' END);

    v_emit := format(
        '<emit><CNPJ>%s</CNPJ><xNome>%s</xNome><xFant>%s</xFant><enderEmit><xLgr>%s</xLgr><nro>%s</nro><xBairro>%s</xBairro>'
        '<cMun>%s</cMun><xMun>%s</xMun><UF>%s</UF><CEP>%s</CEP><cPais>1058</cPais><xPais>BRASIL</xPais><fone>%s</fone></enderEmit>'
        '<IE>%s</IE><CRT>%s</CRT></emit>',
        em.cnpj, pg_temp.x(em.razao), pg_temp.x(em.fantasia), em.xlgr, em.nro, em.bairro, em.cmun, em.xmun, em.uf, em.cep,
        em.fone, em.ie, em.crt);

    IF p_dest IS NOT NULL THEN
        v_endereco := format('<xLgr>%s</xLgr><nro>%s</nro><xBairro>%s</xBairro><cMun>%s</cMun><xMun>%s</xMun><UF>%s</UF>'
                             '<CEP>%s</CEP><cPais>1058</cPais><xPais>BRASIL</xPais><fone>%s</fone>',
                             de.xlgr, de.nro, de.bairro, de.cmun, de.xmun, de.uf, de.cep, de.fone);
        v_dest := format('<dest><CNPJ>%s</CNPJ><xNome>%s</xNome><enderDest>%s</enderDest>%s<email>%s</email></dest>',
                         de.cnpj, pg_temp.x(de.razao), v_endereco,
                         CASE WHEN de.ie = '' THEN '<indIEDest>9</indIEDest>' ELSE '<indIEDest>1</indIEDest><IE>' || de.ie || '</IE>' END,
                         de.email);
    ELSIF p_cpf IS NOT NULL THEN
        v_dest := '<dest><CPF>' || p_cpf || '</CPF><indIEDest>9</indIEDest></dest>';
    END IF;

    v_total := format(
        '<total><ICMSTot><vBC>%s</vBC><vICMS>%s</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>%s</vBCST>'
        '<vST>%s</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>%s</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg>'
        '<vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>%s</vPIS><vCOFINS>%s</vCOFINS>'
        '<vOutro>0.00</vOutro><vNF>%s</vNF><vTotTrib>%s</vTotTrib></ICMSTot></total>',
        pg_temp.d2(t_bc), pg_temp.d2(t_icms), pg_temp.d2(t_bcst), pg_temp.d2(t_st), pg_temp.d2(t_prod),
        pg_temp.d2(t_pis), pg_temp.d2(t_cof), pg_temp.d2(vnf), pg_temp.d2(t_trib));

    IF v_nfce THEN
        v_transp := '<transp><modFrete>9</modFrete></transp>';
    ELSE
        v_transp := format('<transp><modFrete>1</modFrete><vol><qVol>%s</qVol><esp>VOLUMES</esp><pesoL>%s</pesoL><pesoB>%s</pesoB></vol></transp>',
                           greatest(t_vol, 1), to_char(t_peso, 'FM999999990.000'), to_char(t_peso * 1.08, 'FM999999990.000'));
    END IF;

    IF p_tpag = '15' THEN
        v_cobr := format('<cobr><fat><nFat>%s</nFat><vOrig>%s</vOrig><vDesc>0.00</vDesc><vLiq>%s</vLiq></fat>'
                         '<dup><nDup>001</nDup><dVenc>%s</dVenc><vDup>%s</vDup></dup></cobr>',
                         p_nnf, pg_temp.d2(vnf), pg_temp.d2(vnf), to_char(p_dh + interval '28 days', 'YYYY-MM-DD'), pg_temp.d2(vnf));
    END IF;
    v_vpag := vnf;
    IF p_tpag = '01' THEN
        v_vpag := ceil(vnf / 10) * 10;
        IF v_vpag > vnf THEN v_troco := '<vTroco>' || pg_temp.d2(v_vpag - vnf) || '</vTroco>'; END IF;
    ELSIF p_tpag IN ('03', '04') THEN
        v_card := '<card><tpIntegra>2</tpIntegra></card>';
    END IF;
    v_pag := format('<pag><detPag><indPag>%s</indPag><tPag>%s</tPag><vPag>%s</vPag>%s</detPag>%s</pag>',
                    CASE WHEN p_tpag IN ('15', '05') THEN 1 ELSE 0 END, p_tpag, pg_temp.d2(v_vpag), v_card, v_troco);

    v_adic := format('<infAdic><infCpl>%sTrib aprox R$ %s Federal e Estadual. Fonte: IBPT.</infCpl></infAdic>',
                     CASE WHEN p_infcpl IS NULL THEN '' ELSE pg_temp.x(p_infcpl) || ' ' END, pg_temp.br(t_trib));

    v_digval := pg_temp.b64('digest' || chave, 20);
    IF v_nfce THEN
        IF p_tpemis = 9 THEN
            v_supl := format('https://app.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx?p=%s|2|1|%s|%s|%s|1|%s',
                             chave, to_char(p_dh, 'DD'), pg_temp.d2(vnf),
                             lower(encode(convert_to(v_digval, 'UTF8'), 'hex')), lower(pg_temp.hex('qr' || chave, 40)));
        ELSE
            v_supl := format('https://app.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx?p=%s|2|1|1|%s',
                             chave, lower(pg_temp.hex('qr' || chave, 40)));
        END IF;
        v_supl := '<infNFeSupl><qrCode>' || v_supl || '</qrCode><urlChave>www.sefaz.es.gov.br/nfce/consulta</urlChave></infNFeSupl>';
    END IF;

    v_nfe := '<NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe Id="NFe' || chave || '" versao="4.00">'
        || v_ide || v_emit || v_dest || v_dets || v_total || v_transp || v_cobr || v_pag || v_adic
        || '<infRespTec><CNPJ>40617325000132</CNPJ><xContato>Suporte EmissorWeb</xContato>'
        || '<email>suporte@emissorweb.com.br</email><fone>2733001234</fone></infRespTec>'
        || '</infNFe>' || v_supl || pg_temp.assinatura('#NFe' || chave, chave, em.certificado) || '</NFe>';

    IF p_status = '5' THEN
        xml := '<?xml version="1.0" encoding="UTF-8"?>' || v_nfe;
        RETURN;
    END IF;

    v_cstat := CASE p_status WHEN '2' THEN '101' WHEN '3' THEN '302' ELSE '100' END;
    v_xmotivo := CASE p_status
        WHEN '2' THEN 'Cancelamento de NF-e homologado'
        WHEN '3' THEN 'Uso Denegado: Irregularidade fiscal do destinatário'
        ELSE 'Autorizado o uso da NF-e' END;
    nprot := pg_temp.protocolo(em.cuf, p_dh);
    dhrecbto := p_dh + CASE WHEN p_tpemis = 9 THEN interval '2 hours 10 minutes' ELSE interval '2 seconds' END;
    v_prot := format('<protNFe versao="4.00"><infProt><tpAmb>1</tpAmb><verAplic>SVRS202412161045</verAplic><chNFe>%s</chNFe>'
                     '<dhRecbto>%s</dhRecbto><nProt>%s</nProt><digVal>%s</digVal><cStat>%s</cStat><xMotivo>%s</xMotivo></infProt></protNFe>',
                     chave, pg_temp.dh(dhrecbto), nprot, v_digval, v_cstat, v_xmotivo);
    xml := '<?xml version="1.0" encoding="UTF-8"?><nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">'
        || v_nfe || v_prot || '</nfeProc>';
END $$;

-- Event of an NF-e or CT-e (procEventoNFe / procEventoCTe) with its registration.
--   tp: 110111 cancellation, 110110 correction letter, 210200 confirmation, 210210 awareness,
--       210220 unknown operation, 210240 operation not carried out
--   det: the event-specific tags after descEvento
CREATE FUNCTION pg_temp.evento(p_doc text, p_chave text, p_cnpj text, p_tp text, p_seq int, p_dh timestamp, p_det text)
RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    v_ns text := CASE p_doc WHEN 'CTe' THEN 'http://www.portalfiscal.inf.br/cte' ELSE 'http://www.portalfiscal.inf.br/nfe' END;
    v_ver text := CASE p_doc WHEN 'CTe' THEN '4.00' ELSE '1.00' END;
    v_id text := 'ID' || p_tp || p_chave || lpad(p_seq::text, CASE p_doc WHEN 'CTe' THEN 3 ELSE 2 END, '0');
    v_orgao text := CASE WHEN p_tp LIKE '2102%' THEN '91' ELSE substr(p_chave, 1, 2) END;
    v_desc text;
    v_reg text;
    v_cert text;
BEGIN
    v_desc := CASE p_tp
        WHEN '110111' THEN 'Cancelamento'
        WHEN '110110' THEN 'Carta de Correcao'
        WHEN '210200' THEN 'Confirmacao da Operacao'
        WHEN '210210' THEN 'Ciencia da Operacao'
        WHEN '210220' THEN 'Desconhecimento da Operacao'
        WHEN '210240' THEN 'Operacao nao Realizada'
        ELSE 'Evento' END;
    v_reg := CASE p_tp
        WHEN '110111' THEN 'Cancelamento registrado'
        WHEN '110110' THEN 'Carta de Correção registrada'
        ELSE 'Manifestação do destinatário registrada' END;
    SELECT certificado INTO v_cert FROM emp WHERE cnpj = p_cnpj;
    RETURN format('<?xml version="1.0" encoding="UTF-8"?><procEvento%1$s xmlns="%2$s" versao="%3$s">'
        '<evento%4$s xmlns="%2$s" versao="%3$s"><infEvento Id="%5$s"><cOrgao>%6$s</cOrgao><tpAmb>1</tpAmb><CNPJ>%7$s</CNPJ>'
        '<ch%1$s>%8$s</ch%1$s><dhEvento>%9$s</dhEvento><tpEvento>%10$s</tpEvento><nSeqEvento>%11$s</nSeqEvento>'
        '<verEvento>%3$s</verEvento><detEvento versao="%3$s"><descEvento>%12$s</descEvento>%13$s</detEvento></infEvento>%14$s</evento%4$s>'
        '<retEvento%4$s versao="%3$s"><infEvento><tpAmb>1</tpAmb><verAplic>SVRS202412161045</verAplic><cOrgao>%6$s</cOrgao>'
        '<cStat>135</cStat><xMotivo>Evento registrado e vinculado a %15$s</xMotivo><ch%1$s>%8$s</ch%1$s><tpEvento>%10$s</tpEvento>'
        '<xEvento>%16$s</xEvento><nSeqEvento>%11$s</nSeqEvento><dhRegEvento>%17$s</dhRegEvento><nProt>%18$s</nProt>'
        '</infEvento></retEvento%4$s></procEvento%1$s>',
        p_doc, v_ns, v_ver, CASE p_doc WHEN 'CTe' THEN 'CTe' ELSE '' END, v_id, v_orgao, p_cnpj,
        p_chave, pg_temp.dh(p_dh), p_tp, p_seq, v_desc, p_det,
        pg_temp.assinatura('#' || v_id, v_id, coalesce(v_cert, pg_temp.b64('certificado' || p_cnpj, 690))),
        CASE p_doc WHEN 'CTe' THEN 'CT-e' ELSE 'NF-e' END, v_reg,
        pg_temp.dh(p_dh + interval '3 seconds'), pg_temp.protocolo(substr(p_chave, 1, 2), p_dh));
END $$;

-- Summary of an NF-e addressed to the client that was not downloaded yet (resNFe).
CREATE FUNCTION pg_temp.resnfe(p_chave text, p_emit text, p_dh timestamp, p_vnf numeric, p_nprot text)
RETURNS text LANGUAGE sql AS $$
    SELECT format('<?xml version="1.0" encoding="UTF-8"?><resNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.01">'
        '<chNFe>%s</chNFe><CNPJ>%s</CNPJ><xNome>%s</xNome><IE>%s</IE><dhEmi>%s</dhEmi><tpNF>1</tpNF><vNF>%s</vNF>'
        '<digVal>%s</digVal><dhRecbto>%s</dhRecbto><nProt>%s</nProt><cSitNFe>1</cSitNFe></resNFe>',
        p_chave, e.cnpj, pg_temp.x(e.razao), e.ie, pg_temp.dh(p_dh), pg_temp.d2(p_vnf),
        pg_temp.b64('digest' || p_chave, 20), pg_temp.dh(p_dh + interval '2 seconds'), p_nprot)
      FROM emp e WHERE e.apelido = p_emit
$$;

-- Voiding of a range of NF-e numbers (ProcInutNFe) in the 4.00 layout.
CREATE FUNCTION pg_temp.inutilizacao(p_emit text, p_mod int, p_serie int, p_ini int, p_fim int, p_dh timestamp, p_just text)
RETURNS text LANGUAGE plpgsql AS $$
DECLARE em emp; v_id text;
BEGIN
    SELECT * INTO STRICT em FROM emp WHERE apelido = p_emit;
    v_id := 'ID' || em.cuf || to_char(p_dh, 'YY') || em.cnpj || lpad(p_mod::text, 2, '0') || lpad(p_serie::text, 3, '0')
        || lpad(p_ini::text, 9, '0') || lpad(p_fim::text, 9, '0');
    RETURN format('<?xml version="1.0" encoding="UTF-8"?><ProcInutNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">'
        '<inutNFe versao="4.00"><infInut Id="%1$s"><tpAmb>1</tpAmb><xServ>INUTILIZAR</xServ><cUF>%2$s</cUF><ano>%3$s</ano>'
        '<CNPJ>%4$s</CNPJ><mod>%5$s</mod><serie>%6$s</serie><nNFIni>%7$s</nNFIni><nNFFin>%8$s</nNFFin><xJust>%9$s</xJust>'
        '</infInut>%10$s</inutNFe><retInutNFe versao="4.00"><infInut><tpAmb>1</tpAmb><verAplic>SVRS202412161045</verAplic>'
        '<cStat>102</cStat><xMotivo>Inutilização de número homologado</xMotivo><cUF>%2$s</cUF><ano>%3$s</ano><CNPJ>%4$s</CNPJ>'
        '<mod>%5$s</mod><serie>%6$s</serie><nNFIni>%7$s</nNFIni><nNFFin>%8$s</nNFFin><dhRecbto>%11$s</dhRecbto>'
        '<nProt>%12$s</nProt></infInut></retInutNFe></ProcInutNFe>',
        v_id, em.cuf, to_char(p_dh, 'YY'), em.cnpj, p_mod, p_serie, p_ini, p_fim, pg_temp.x(p_just),
        pg_temp.assinatura('#' || v_id, v_id, em.certificado), pg_temp.dh(p_dh + interval '2 seconds'),
        pg_temp.protocolo(em.cuf, p_dh));
END $$;

-- CT-e (model 57) of a road freight, as cteProc with its protocol.
CREATE FUNCTION pg_temp.cte(p_serie int, p_nct int, p_dh timestamp, p_emit text, p_rem text, p_dest text,
                            p_valor numeric, p_peso numeric, p_carga numeric, p_produto text, p_nfes text[], p_status text DEFAULT '1',
                            OUT chave text, OUT xml text, OUT cfop text, OUT nprot text)
LANGUAGE plpgsql AS $$
DECLARE
    em emp; re emp; de emp;
    v_cct text; v_icms numeric; v_picms numeric; v_docs text := ''; k text; v_parte text;
BEGIN
    SELECT * INTO STRICT em FROM emp WHERE apelido = p_emit;
    SELECT * INTO STRICT re FROM emp WHERE apelido = p_rem;
    SELECT * INTO STRICT de FROM emp WHERE apelido = p_dest;
    v_cct := lpad(((p_nct::bigint * 15485863 + p_serie * 31) % 89999999 + 10000000)::text, 8, '0');
    chave := pg_temp.chave(em.cuf, p_dh, em.cnpj, 57, p_serie, p_nct, 1, v_cct);
    cfop := CASE WHEN re.uf <> de.uf THEN '6353' ELSE '5353' END;
    v_picms := CASE WHEN re.uf <> de.uf THEN 12 ELSE 17 END;
    v_icms := round(p_valor * v_picms / 100, 2);
    FOREACH k IN ARRAY coalesce(p_nfes, '{}') LOOP
        v_docs := v_docs || '<infNFe><chave>' || k || '</chave></infNFe>';
    END LOOP;
    IF v_docs = '' THEN
        v_docs := '<infOutros><tpDoc>99</tpDoc><descOutros>DECLARACAO DE CONTEUDO</descOutros><nDoc>' || p_nct || '</nDoc></infOutros>';
    END IF;

    v_parte := '<%1$s><CNPJ>%2$s</CNPJ><IE>%3$s</IE><xNome>%4$s</xNome><ender%5$s><xLgr>%6$s</xLgr><nro>%7$s</nro>'
            || '<xBairro>%8$s</xBairro><cMun>%9$s</cMun><xMun>%10$s</xMun><CEP>%11$s</CEP><UF>%12$s</UF><cPais>1058</cPais>'
            || '<xPais>BRASIL</xPais></ender%5$s></%1$s>';

    xml := format('<?xml version="1.0" encoding="UTF-8"?><cteProc xmlns="http://www.portalfiscal.inf.br/cte" versao="4.00">'
        '<CTe xmlns="http://www.portalfiscal.inf.br/cte"><infCte Id="CTe%1$s" versao="4.00">'
        '<ide><cUF>%2$s</cUF><cCT>%3$s</cCT><CFOP>%4$s</CFOP><natOp>PRESTACAO DE SERVICO DE TRANSPORTE</natOp><mod>57</mod>'
        '<serie>%5$s</serie><nCT>%6$s</nCT><dhEmi>%7$s</dhEmi><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>%8$s</cDV><tpAmb>1</tpAmb>'
        '<tpCTe>0</tpCTe><procEmi>0</procEmi><verProc>RotaTMS 2.8</verProc><cMunEnv>%9$s</cMunEnv><xMunEnv>%10$s</xMunEnv>'
        '<UFEnv>%11$s</UFEnv><modal>01</modal><tpServ>0</tpServ><cMunIni>%12$s</cMunIni><xMunIni>%13$s</xMunIni><UFIni>%14$s</UFIni>'
        '<cMunFim>%15$s</cMunFim><xMunFim>%16$s</xMunFim><UFFim>%17$s</UFFim><retira>1</retira><indIEToma>1</indIEToma>'
        '<toma3><toma>3</toma></toma3></ide>'
        '<emit><CNPJ>%18$s</CNPJ><IE>%19$s</IE><xNome>%20$s</xNome><xFant>%21$s</xFant><enderEmit><xLgr>%22$s</xLgr><nro>%23$s</nro>'
        '<xBairro>%24$s</xBairro><cMun>%9$s</cMun><xMun>%10$s</xMun><CEP>%25$s</CEP><UF>%11$s</UF><fone>%26$s</fone></enderEmit>'
        '<CRT>3</CRT></emit>%27$s%28$s'
        '<vPrest><vTPrest>%29$s</vTPrest><vRec>%29$s</vRec><Comp><xNome>FRETE PESO</xNome><vComp>%30$s</vComp></Comp>'
        '<Comp><xNome>PEDAGIO</xNome><vComp>%31$s</vComp></Comp></vPrest>'
        '<imp><ICMS><ICMS00><CST>00</CST><vBC>%29$s</vBC><pICMS>%32$s</pICMS><vICMS>%33$s</vICMS></ICMS00></ICMS></imp>'
        '<infCTeNorm><infCarga><vCarga>%34$s</vCarga><proPred>%35$s</proPred><infQ><cUnid>01</cUnid><tpMed>PESO BRUTO</tpMed>'
        '<qCarga>%36$s</qCarga></infQ></infCarga><infDoc>%37$s</infDoc><infModal versaoModal="4.00"><rodo><RNTRC>45871236</RNTRC>'
        '</rodo></infModal></infCTeNorm></infCte>%38$s</CTe>',
        chave, em.cuf, v_cct, cfop, p_serie, p_nct, pg_temp.dh(p_dh), right(chave, 1), em.cmun, em.xmun, em.uf,
        re.cmun, re.xmun, re.uf, de.cmun, de.xmun, de.uf,
        em.cnpj, em.ie, pg_temp.x(em.razao), pg_temp.x(em.fantasia), em.xlgr, em.nro, em.bairro, em.cep, em.fone,
        format(v_parte, 'rem', re.cnpj, re.ie, pg_temp.x(re.razao), 'Reme', re.xlgr, re.nro, re.bairro, re.cmun, re.xmun, re.cep, re.uf),
        format(v_parte, 'dest', de.cnpj, de.ie, pg_temp.x(de.razao), 'Dest', de.xlgr, de.nro, de.bairro, de.cmun, de.xmun, de.cep, de.uf),
        pg_temp.d2(p_valor), pg_temp.d2(p_valor - 18.40), '18.40', pg_temp.d2(v_picms), pg_temp.d2(v_icms),
        pg_temp.d2(p_carga), p_produto, to_char(p_peso, 'FM999999990.0000'), v_docs,
        pg_temp.assinatura('#CTe' || chave, chave, em.certificado));

    nprot := pg_temp.protocolo(em.cuf, p_dh);
    xml := xml || format('<protCTe versao="4.00"><infProt><tpAmb>1</tpAmb><verAplic>SVRS202412161045</verAplic><chCTe>%s</chCTe>'
        '<dhRecbto>%s</dhRecbto><nProt>%s</nProt><digVal>%s</digVal><cStat>%s</cStat><xMotivo>%s</xMotivo></infProt></protCTe></cteProc>',
        chave, pg_temp.dh(p_dh + interval '3 seconds'), nprot, pg_temp.b64('digest' || chave, 20),
        CASE p_status WHEN '2' THEN '101' ELSE '100' END,
        CASE p_status WHEN '2' THEN 'Cancelamento do CT-e homologado' ELSE 'Autorizado o uso do CT-e' END);
END $$;

-- Municipal service invoice (NFS-e, ABRASF 2.04 layout) and its PDF rendering.
CREATE FUNCTION pg_temp.nfse(p_numero int, p_dh timestamp, p_prest text, p_tom_doc text, p_tom_nome text,
                             p_servico text, p_valor numeric, p_aliq numeric,
                             OUT xml text, OUT pdf bytea, OUT codigo text)
LANGUAGE plpgsql AS $$
DECLARE em emp; v_iss numeric; v_doc text;
BEGIN
    SELECT * INTO STRICT em FROM emp WHERE apelido = p_prest;
    v_iss := round(p_valor * p_aliq / 100, 2);
    codigo := pg_temp.hex('nfse' || em.cnpj || p_numero, 8);
    v_doc := CASE WHEN length(p_tom_doc) = 11 THEN '<Cpf>' || p_tom_doc || '</Cpf>' ELSE '<Cnpj>' || p_tom_doc || '</Cnpj>' END;
    xml := format('<?xml version="1.0" encoding="UTF-8"?><CompNfse xmlns="http://www.abrasf.org.br/nfse.xsd"><Nfse versao="2.04">'
        '<InfNfse Id="NFSe%1$s"><Numero>%1$s</Numero><CodigoVerificacao>%2$s</CodigoVerificacao><DataEmissao>%3$s</DataEmissao>'
        '<ValoresNfse><BaseCalculo>%4$s</BaseCalculo><Aliquota>%5$s</Aliquota><ValorIss>%6$s</ValorIss>'
        '<ValorLiquidoNfse>%4$s</ValorLiquidoNfse></ValoresNfse>'
        '<PrestadorServico><IdentificacaoPrestador><CpfCnpj><Cnpj>%7$s</Cnpj></CpfCnpj><InscricaoMunicipal>%8$s</InscricaoMunicipal>'
        '</IdentificacaoPrestador><RazaoSocial>%9$s</RazaoSocial><Endereco><Endereco>%10$s</Endereco><Numero>%11$s</Numero>'
        '<Bairro>%12$s</Bairro><CodigoMunicipio>%13$s</CodigoMunicipio><Uf>%14$s</Uf><Cep>%15$s</Cep></Endereco></PrestadorServico>'
        '<OrgaoGerador><CodigoMunicipio>%13$s</CodigoMunicipio><Uf>%14$s</Uf></OrgaoGerador>'
        '<DeclaracaoPrestacaoServico><InfDeclaracaoPrestacaoServico><Competencia>%16$s</Competencia>'
        '<Servico><Valores><ValorServicos>%4$s</ValorServicos><ValorIss>%6$s</ValorIss><Aliquota>%5$s</Aliquota></Valores>'
        '<IssRetido>2</IssRetido><ItemListaServico>4.03</ItemListaServico><CodigoCnae>8630503</CodigoCnae>'
        '<Discriminacao>%17$s</Discriminacao><CodigoMunicipio>%13$s</CodigoMunicipio><ExigibilidadeISS>1</ExigibilidadeISS>'
        '</Servico><Prestador><CpfCnpj><Cnpj>%7$s</Cnpj></CpfCnpj><InscricaoMunicipal>%8$s</InscricaoMunicipal></Prestador>'
        '<TomadorServico><IdentificacaoTomador><CpfCnpj>%18$s</CpfCnpj></IdentificacaoTomador><RazaoSocial>%19$s</RazaoSocial>'
        '</TomadorServico><OptanteSimplesNacional>2</OptanteSimplesNacional><IncentivoFiscal>2</IncentivoFiscal>'
        '</InfDeclaracaoPrestacaoServico></DeclaracaoPrestacaoServico></InfNfse></Nfse></CompNfse>',
        p_numero, codigo, to_char(p_dh, 'YYYY-MM-DD"T"HH24:MI:SS'), pg_temp.d2(p_valor), pg_temp.d2(p_aliq), pg_temp.d2(v_iss),
        em.cnpj, em.im, pg_temp.x(em.razao), em.xlgr, em.nro, em.bairro, em.cmun, em.uf, em.cep,
        to_char(p_dh, 'YYYY-MM-DD'), pg_temp.x(p_servico), v_doc, pg_temp.x(p_tom_nome));
    pdf := pg_temp.pdf('PREFEITURA MUNICIPAL DE ' || upper(em.xmun) || ' - NFS-e', ARRAY[
        'NOTA FISCAL DE SERVIÇOS ELETRÔNICA',
        '',
        'Número da NFS-e: ' || p_numero || '      Código de verificação: ' || codigo,
        'Data e hora de emissão: ' || to_char(p_dh, 'DD/MM/YYYY HH24:MI:SS'),
        '',
        'PRESTADOR DE SERVIÇOS',
        em.razao,
        'CNPJ: ' || em.cnpj || '      Inscrição municipal: ' || em.im,
        em.xlgr || ', ' || em.nro || ' - ' || em.bairro || ' - ' || em.xmun || '/' || em.uf,
        '',
        'TOMADOR DE SERVIÇOS',
        p_tom_nome,
        CASE WHEN length(p_tom_doc) = 11 THEN 'CPF: ' ELSE 'CNPJ: ' END || p_tom_doc,
        '',
        'DISCRIMINAÇÃO DOS SERVIÇOS',
        p_servico,
        'Item da lista de serviços: 4.03 - Hospitais, clínicas, laboratórios e congêneres',
        '',
        'Valor dos serviços: R$ ' || pg_temp.br(p_valor),
        'Alíquota do ISS: ' || pg_temp.br(p_aliq) || '%      Valor do ISS: R$ ' || pg_temp.br(v_iss),
        'Valor líquido da nota: R$ ' || pg_temp.br(p_valor)]);
END $$;

-- Puts an NF-e/NFC-e into the staging area of a client and returns its access key.
--   emissao 'P' (the client issued it) or 'T' (a supplier did); evento: type of the last event
--   attached to the row (cancellation for status '2' is attached by itself).
CREATE FUNCTION pg_temp.lanca_nfe(
    p_cli text, p_emissao text, p_mod int, p_serie int, p_nnf int, p_dh timestamp,
    p_emit text, p_dest text, p_cpf text, p_itens jsonb, p_tpag text,
    p_status text DEFAULT '1', p_evento text DEFAULT NULL, p_tpemis int DEFAULT 1, p_infcpl text DEFAULT NULL)
RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    r record; v_emit emp; v_dest emp; v_ev text; v_arq text; v_nome text; v_dhev timestamp; v_tpev text;
BEGIN
    SELECT * INTO STRICT r FROM pg_temp.nfe(p_mod, p_serie, p_nnf, p_dh, p_emit, p_dest, p_cpf, p_itens, p_tpag,
                                           p_status, p_tpemis, 'VENDA DE MERCADORIA', p_infcpl);
    SELECT * INTO STRICT v_emit FROM emp WHERE apelido = p_emit;
    IF p_dest IS NOT NULL THEN SELECT * INTO STRICT v_dest FROM emp WHERE apelido = p_dest; END IF;

    v_arq := r.xml;
    v_nome := r.chave || '-nfe.xml';
    v_tpev := CASE WHEN p_status = '2' THEN '110111' ELSE p_evento END;
    IF p_status = '6' THEN
        -- Known only by its summary: the full document was not downloaded yet.
        v_arq := pg_temp.resnfe(r.chave, p_emit, p_dh, r.vnf, r.nprot);
        v_nome := r.chave || '-resNFe.xml';
    END IF;

    IF v_tpev IS NOT NULL THEN
        v_dhev := p_dh + CASE WHEN v_tpev LIKE '11%' THEN interval '35 minutes' ELSE interval '2 days 3 hours' END;
        v_ev := pg_temp.evento('NFe', r.chave,
            CASE WHEN v_tpev LIKE '11%' THEN v_emit.cnpj ELSE v_dest.cnpj END, v_tpev, 1, v_dhev,
            CASE v_tpev
                WHEN '110111' THEN '<nProt>' || r.nprot || '</nProt><xJust>' ||
                     CASE WHEN p_mod = 65 THEN 'Cliente desistiu da compra no caixa' ELSE 'Pedido cancelado pelo cliente antes da saída da mercadoria' END || '</xJust>'
                WHEN '110110' THEN '<xCorrecao>Correção do endereço de entrega e do número do pedido de compra informado nos dados adicionais</xCorrecao>'
                     || '<xCondUso>A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 '
                     || 'e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro nao esteja '
                     || 'relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, diferenca '
                     || 'de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que implique mudanca do '
                     || 'remetente ou do destinatario; III - a data de emissao ou de saida.</xCondUso>'
                WHEN '210220' THEN ''
                WHEN '210240' THEN '<xJust>Mercadoria devolvida ao transportador: pedido em duplicidade</xJust>'
                ELSE '' END);
    END IF;

    INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest, chave, modelo, numero, serie,
                     status, emissao, competencia, cfop, tpag, vnf, vbc, vicms, arquivo, evento, contingencia, contingencia_horas)
    VALUES (p_cli, CASE p_mod WHEN 65 THEN '2' ELSE '1' END, v_nome, p_dh::date, coalesce(r.dhrecbto, p_dh),
            CASE p_emissao WHEN 'P' THEN 'S' ELSE 'E' END, v_emit.cnpj, coalesce(v_dest.cnpj, p_cpf, ''), r.chave,
            p_mod::text, p_nnf::text, p_serie::text, p_status, p_emissao, to_char(p_dh, 'YYYY/MM'), r.cfop,
            p_tpag, r.vnf, r.vbc, r.vicms, v_arq, v_ev,
            CASE WHEN p_tpemis = 9 THEN 'S' ELSE 'N' END, CASE WHEN p_tpemis = 9 THEN '02:10' ELSE '' END);

    -- Cancellations and correction letters of the client's own documents also arrive as
    -- event rows of their own.
    IF p_emissao = 'P' AND v_tpev LIKE '11%' THEN
        INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest, chave, modelo, numero, serie,
                         status, emissao, competencia, arquivo, ch_pai)
        VALUES (p_cli, '4', v_tpev || r.chave || '01-procEventoNFe.xml', v_dhev::date, v_dhev + interval '3 seconds',
                'S', v_emit.cnpj, coalesce(v_dest.cnpj, p_cpf, ''), r.chave, p_mod::text, p_nnf::text, p_serie::text,
                '1', 'P', to_char(v_dhev, 'YYYY/MM'), v_ev, r.chave);
    END IF;
    RETURN r.chave;
END $$;

-- A random pick from an array (the session seed makes the sequence repeatable).
CREATE FUNCTION pg_temp.um(a text[]) RETURNS text LANGUAGE sql AS $$
    SELECT a[1 + floor(random() * array_length(a, 1))::int]
$$;

-- Items of a sale: n random products of a group; weighed goods get fractional quantities.
CREATE FUNCTION pg_temp.itens(p_grupo text, n int, p_qmax int DEFAULT 3) RETURNS jsonb LANGUAGE plpgsql AS $$
DECLARE a text[]; r jsonb := '[]'; p text; u text;
BEGIN
    SELECT array_agg(cprod ORDER BY cprod) INTO a FROM prod WHERE grupo = p_grupo;
    FOR i IN 1..n LOOP
        p := pg_temp.um(a);
        SELECT ucom INTO u FROM prod WHERE cprod = p;
        r := r || jsonb_build_object('p', p, 'q',
            CASE WHEN u IN ('KG', 'L') THEN round((0.15 + random() * 2.2)::numeric, 3) ELSE 1 + floor(random() * p_qmax) END);
    END LOOP;
    RETURN r;
END $$;

-- Payment kind of a counter sale.
CREATE FUNCTION pg_temp.forma_pag() RETURNS text LANGUAGE sql AS $$
    SELECT CASE WHEN x < 0.38 THEN '04' WHEN x < 0.62 THEN '03' WHEN x < 0.84 THEN '17' ELSE '01' END
      FROM (SELECT random() AS x) s
$$;

-- A consumer's CPF on about one sale in five.
CREATE FUNCTION pg_temp.cpf_consumidor() RETURNS text LANGUAGE sql AS $$
    SELECT CASE WHEN random() < 0.2 THEN pg_temp.cpf(lpad(floor(100000000 + random() * 899999999)::bigint::text, 9, '0')) END
$$;

-- Sorted random times of one day between opening and closing.
CREATE FUNCTION pg_temp.horarios(d date, n int, abre time DEFAULT '07:30', horas int DEFAULT 13) RETURNS timestamp[] LANGUAGE sql AS $$
    SELECT coalesce(array_agg(t ORDER BY t), '{}')
      FROM (SELECT date_trunc('second', d + abre + random() * make_interval(hours => horas)) AS t
              FROM generate_series(1, n)) s
$$;

-- ---------------------------------------------------------------------------------------
-- Documents, 2024/11 to 2025/02
-- ---------------------------------------------------------------------------------------

-- Supermarket: two checkouts issuing NFC-e all day (the client with thousands of rows), a few
-- NF-e to companies, weekly purchases from two suppliers.
DO $$
DECLARE
    d date; h timestamp; hs timestamp[]; k int; st text; tpemis int;
    n1 int := 23001;   -- NFC-e series 1 (checkout 1)
    n2 int := 4101;    -- NFC-e series 2 (checkout 2)
    n55 int := 1201;   -- NF-e series 1
    ns int := 45001;   -- supplier Serrana
    nb int := 120301;  -- supplier Litoral Bebidas
BEGIN
    FOR d IN SELECT g::date FROM generate_series(date '2024-11-01', date '2025-02-28', interval '1 day') g LOOP
        -- Checkout 1. One number skipped on 10/02/2025 (a numbering gap); one voided on 05/12/2024.
        hs := pg_temp.horarios(d, CASE extract(isodow FROM d) WHEN 7 THEN 9 WHEN 6 THEN 28 ELSE 19 END + floor(random() * 6)::int);
        FOREACH h IN ARRAY hs LOOP
            IF d = date '2025-02-10' AND h = hs[5] THEN n1 := n1 + 1; END IF;
            IF d = date '2024-12-05' AND h = hs[8] THEN
                INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, modelo, numero, serie, status, emissao, competencia, arquivo)
                SELECT 'super', '2', 'ID' || substr(x, strpos(x, 'Id="ID') + 6, 41) || '-procInutNFe.xml', d, h + interval '1 hour', 'S',
                       (SELECT cnpj FROM emp WHERE apelido = 'super'), '65', n1::text, '1', '4', 'P', to_char(d, 'YYYY/MM'), x
                  FROM pg_temp.inutilizacao('super', 65, 1, n1, n1, h + interval '1 hour', 'Falha no sistema do caixa: número pulado na emissão') AS x;
                n1 := n1 + 1;
            END IF;
            st := CASE WHEN random() < 0.008 THEN '2' ELSE '1' END;
            PERFORM pg_temp.lanca_nfe('super', 'P', 65, 1, n1, h, 'super', NULL, pg_temp.cpf_consumidor(),
                                      pg_temp.itens('mercado', 1 + floor(random() * 5)::int), pg_temp.forma_pag(), st);
            n1 := n1 + 1;
        END LOOP;

        -- Checkout 2: afternoons. Contingency on 17/01/2025 from 14h to 16h10; three numbers
        -- skipped on 22/01/2025.
        hs := pg_temp.horarios(d, 5 + floor(random() * 6)::int, '12:00', 9);
        FOREACH h IN ARRAY hs LOOP
            IF d = date '2025-01-22' AND h = hs[3] THEN n2 := n2 + 3; END IF;
            tpemis := CASE WHEN d = date '2025-01-17' AND h::time BETWEEN '14:00' AND '16:10' THEN 9 ELSE 1 END;
            PERFORM pg_temp.lanca_nfe('super', 'P', 65, 2, n2, h, 'super', NULL, pg_temp.cpf_consumidor(),
                                      pg_temp.itens('mercado', 1 + floor(random() * 4)::int), pg_temp.forma_pag(), '1', NULL, tpemis);
            n2 := n2 + 1;
        END LOOP;

        -- NF-e to companies on the 8th and 22nd: the clinic and the bakery buy supplies.
        IF extract(day FROM d) IN (8, 22) THEN
            PERFORM pg_temp.lanca_nfe('super', 'P', 55, 1, n55, d + time '10:12', 'super', 'clinica', NULL,
                '[{"p":"000104","q":6},{"p":"000103","q":2},{"p":"000118","q":12},{"p":"000113","q":4}]', '15');
            PERFORM pg_temp.lanca_nfe('super', 'P', 55, 1, n55 + 1, d + time '10:40', 'super', 'padaria', NULL,
                '[{"p":"000103","q":10},{"p":"000105","q":12},{"p":"000106","q":24},{"p":"000109","q":18}]', '15',
                '1', CASE WHEN d = date '2024-12-22' THEN '110110' END);
            n55 := n55 + 2;
        END IF;

        -- Purchases: Serrana on Mondays, Litoral Bebidas on Thursdays.
        IF extract(isodow FROM d) = 1 THEN
            PERFORM pg_temp.lanca_nfe('super', 'T', 55, 1, ns, d + time '08:05', 'serrana', 'super', NULL,
                jsonb_build_array(jsonb_build_object('p', '000101', 'q', 40 + floor(random() * 40)),
                                  jsonb_build_object('p', '000102', 'q', 60 + floor(random() * 60)),
                                  jsonb_build_object('p', '000103', 'q', 30 + floor(random() * 30)),
                                  jsonb_build_object('p', '000104', 'q', 48),
                                  jsonb_build_object('p', '000106', 'q', 120),
                                  jsonb_build_object('p', '000107', 'q', 60),
                                  jsonb_build_object('p', '000108', 'q', 48)),
                '15', CASE WHEN d = date '2025-02-03' THEN '6' ELSE '1' END,
                CASE WHEN d = date '2025-02-03' THEN NULL WHEN d < date '2025-02-01' THEN '210200' ELSE '210210' END);
            ns := ns + 1 + floor(random() * 40)::int;
        ELSIF extract(isodow FROM d) = 4 THEN
            st := CASE d WHEN date '2024-12-12' THEN '8' WHEN date '2025-01-09' THEN '7' WHEN date '2025-01-30' THEN '2' ELSE '1' END;
            PERFORM pg_temp.lanca_nfe('super', 'T', 55, 3, nb, d + time '07:40', 'bebidas', 'super', NULL,
                jsonb_build_array(jsonb_build_object('p', '000109', 'q', 96 + floor(random() * 48)),
                                  jsonb_build_object('p', '000110', 'q', 240 + floor(random() * 240)),
                                  jsonb_build_object('p', '000111', 'q', 48)),
                '15', st, CASE st WHEN '8' THEN '210220' WHEN '7' THEN '210240' WHEN '1' THEN '210200' END);
            nb := nb + 1 + floor(random() * 25)::int;
        END IF;
    END LOOP;
END $$;

-- Auto parts: NF-e series 1 with gaps, a voided number, a cancelled, a denied and a draft note;
-- series 2 without gaps; NFC-e at the counter; interstate purchases with tax substitution.
DO $$
DECLARE
    d date; h timestamp; n1 int := 1501; n2 int := 1; nc int := 801; nm int := 88001; k int; st text; ev text; cli text;
BEGIN
    FOR d IN SELECT g::date FROM generate_series(date '2024-11-01', date '2025-02-28', interval '1 day') g LOOP
        CONTINUE WHEN extract(isodow FROM d) = 7 OR d IN (date '2024-12-25', date '2025-01-01');

        -- Series 1: one or two notes on about half of the working days, except Saturdays, and
        -- always on the days of the special cases below.
        IF (extract(isodow FROM d) < 6 AND random() < 0.55)
           OR d IN (date '2024-11-19', date '2024-12-03', date '2024-12-10', date '2025-01-14', date '2025-01-21',
                    date '2025-02-04', date '2025-02-11') THEN
            FOR k IN 1..(1 + floor(random() * 2)::int) LOOP
                h := d + time '08:30' + k * interval '2 hours 17 minutes';
                IF d = date '2025-01-14' AND k = 1 THEN n1 := n1 + 1; END IF;    -- number never issued
                IF d = date '2025-02-11' AND k = 1 THEN n1 := n1 + 3; END IF;    -- three numbers never issued
                IF d = date '2024-12-10' AND k = 1 THEN                             -- number voided
                    INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, modelo, numero, serie, status, emissao, competencia, arquivo)
                    SELECT 'auto', '1', 'ID' || substr(x, strpos(x, 'Id="ID') + 6, 41) || '-procInutNFe.xml', d, h, 'S',
                           (SELECT cnpj FROM emp WHERE apelido = 'auto'), '55', n1::text, '1', '4', 'P', to_char(d, 'YYYY/MM'), x
                      FROM pg_temp.inutilizacao('auto', 55, 1, n1, n1, h, 'Numeração pulada por falha de comunicação do sistema emissor') AS x;
                    n1 := n1 + 1;
                END IF;
                cli := pg_temp.um(ARRAY['oficina1', 'oficina2', 'oficina2', 'transp']);
                st := CASE
                    WHEN d = date '2024-11-19' AND k = 1 THEN '2'
                    WHEN d = date '2025-01-21' AND k = 1 THEN '3'
                    ELSE '1' END;
                IF st = '3' THEN cli := 'oficina2'; END IF;
                ev := CASE WHEN (d = date '2024-12-03' OR d = date '2025-02-04') AND k = 1 THEN '110110' END;
                PERFORM pg_temp.lanca_nfe('auto', 'P', 55, 1, n1, h, 'auto', cli, NULL,
                                          pg_temp.itens('pecas', 1 + floor(random() * 4)::int, 6),
                                          CASE WHEN random() < 0.7 THEN '15' ELSE '17' END, st, ev);
                n1 := n1 + 1;
            END LOOP;
        END IF;

        -- Series 2: a few notes per month to the transport company.
        IF extract(day FROM d) IN (5, 20) AND extract(isodow FROM d) < 6 THEN
            PERFORM pg_temp.lanca_nfe('auto', 'P', 55, 2, n2, d + time '15:45', 'auto', 'transp', NULL,
                                      '[{"p":"AP1006","q":24},{"p":"AP1002","q":6},{"p":"AP1005","q":4}]', '15');
            n2 := n2 + 1;
        END IF;

        -- Counter sales.
        FOREACH h IN ARRAY pg_temp.horarios(d, floor(random() * 4)::int, '08:00', 10) LOOP
            PERFORM pg_temp.lanca_nfe('auto', 'P', 65, 1, nc, h, 'auto', NULL, pg_temp.cpf_consumidor(),
                                      pg_temp.itens('pecas', 1 + floor(random() * 2)::int, 2), pg_temp.forma_pag());
            nc := nc + 1;
        END LOOP;

        -- Purchases from Minas Gerais on the 6th and 21st, tax substitution charged by the seller.
        IF extract(day FROM d) IN (6, 21) THEN
            PERFORM pg_temp.lanca_nfe('auto', 'T', 55, 2, nm, d + time '11:20', 'minas', 'auto', NULL,
                jsonb_build_array(jsonb_build_object('p', 'AP1001', 'q', 20, 'icms', '10'),
                                  jsonb_build_object('p', 'AP1003', 'q', 8, 'icms', '10'),
                                  jsonb_build_object('p', 'AP1004', 'q', 40, 'icms', '10'),
                                  jsonb_build_object('p', 'AP1005', 'q', 16, 'icms', '10')),
                '15', CASE WHEN d = date '2025-01-06' THEN '9' ELSE '1' END, '210200');
            nm := nm + 7 + floor(random() * 30)::int;
        END IF;
    END LOOP;

    -- The note still being typed: the next number, no authorisation yet.
    PERFORM pg_temp.lanca_nfe('auto', 'P', 55, 1, n1, timestamp '2025-02-28 17:52:00', 'auto', 'oficina1', NULL,
                              '[{"p":"AP1003","q":2},{"p":"AP1001","q":2}]', '15', '5');

    -- Two rows of a further kind (manifests of the deliveries), never listed by default.
    INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, modelo, numero, serie, status, emissao, competencia, arquivo)
    SELECT 'auto', '6', 'MDFe-' || n || '.xml', dt, dt + interval '9 hours', 'S', e.cnpj, '58', n::text, '1', '1', 'P', to_char(dt, 'YYYY/MM'),
           format('<?xml version="1.0" encoding="UTF-8"?><mdfeProc xmlns="http://www.portalfiscal.inf.br/mdfe" versao="3.00"><MDFe><infMDFe Id="MDFe%s" versao="3.00"><ide><cUF>32</cUF><mod>58</mod><serie>1</serie><nMDF>%s</nMDF><dhEmi>%s</dhEmi></ide></infMDFe></MDFe></mdfeProc>',
                  n, n, pg_temp.dh(dt + interval '9 hours'))
      FROM emp e, (VALUES (31, date '2024-12-16'), (32, date '2025-02-17')) AS v(n, dt)
     WHERE e.apelido = 'auto';
END $$;

-- Transport company: fuel every Tuesday; its CT-e are issued below from the freights of the
-- other clients' purchases.
DO $$
DECLARE d date; np int := 7001;
BEGIN
    FOR d IN SELECT g::date FROM generate_series(date '2024-11-05', date '2025-02-28', interval '7 days') g LOOP
        PERFORM pg_temp.lanca_nfe('transp', 'T', 55, 1, np, d + time '06:50', 'posto', 'transp', NULL,
            jsonb_build_array(jsonb_build_object('p', 'CB0001', 'q', 380 + floor(random() * 220)),
                              jsonb_build_object('p', 'CB0002', 'q', 40)),
            '15', '1', CASE WHEN d < date '2025-02-01' THEN '210200' END);
        np := np + 50 + floor(random() * 80)::int;
    END LOOP;
END $$;

-- CT-e of the transport company: one per purchase of the supermarket from Serrana and of the
-- auto parts shop from Minas Gerais, plus deliveries between other customers.
DO $$
DECLARE r record; n int := 3301; c record; st text;
BEGIN
    FOR r IN
        SELECT d.data_emi, d.chave, d.vnf, e.apelido AS rem, x.apelido AS dest,
               CASE WHEN e.apelido = 'minas' THEN 'AUTOPECAS' ELSE 'GENEROS ALIMENTICIOS' END AS produto
          FROM doc d JOIN emp e ON e.cnpj = d.cnpj_emit JOIN emp x ON x.cnpj = d.cnpj_dest
         WHERE d.emissao = 'T' AND d.tipo = '1' AND e.apelido IN ('serrana', 'minas')
        UNION ALL
        SELECT g::date, NULL, (3500 + floor(random() * 9000))::numeric, 'serrana', 'padaria', 'GENEROS ALIMENTICIOS'
          FROM generate_series(date '2024-11-13', date '2025-02-28', interval '14 days') g
         ORDER BY 1
    LOOP
        st := CASE WHEN n = 3310 THEN '2' ELSE '1' END;
        SELECT * INTO c FROM pg_temp.cte(1, n, r.data_emi + time '05:30', 'transp', r.rem, r.dest,
                                         round(r.vnf * 0.035 + 120, 2), round(r.vnf / 9.5, 4), r.vnf, r.produto,
                                         CASE WHEN r.chave IS NULL THEN NULL ELSE ARRAY[r.chave] END, st);
        INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest, chave, modelo, numero, serie,
                         status, emissao, competencia, cfop, vnf, arquivo, evento)
        SELECT 'transp', '3', c.chave || '-cte.xml', r.data_emi, r.data_emi + time '05:30:03', 'S', t.cnpj, x.cnpj, c.chave,
               '57', n::text, '1', st, 'P', to_char(r.data_emi, 'YYYY/MM'), c.cfop, round(r.vnf * 0.035 + 120, 2), c.xml,
               CASE WHEN st = '2' THEN pg_temp.evento('CTe', c.chave, t.cnpj, '110111', 1, r.data_emi + time '09:10',
                   '<nProt>' || c.nprot || '</nProt><xJust>Frete emitido em duplicidade para a mesma carga</xJust>') END
          FROM emp t, emp x WHERE t.apelido = 'transp' AND x.apelido = r.dest;
        n := n + 1;
    END LOOP;
END $$;

-- Clinic: NFS-e with their PDF for patients and for companies' occupational exams; supplies
-- bought from a distributor.
DO $$
DECLARE
    d date; h timestamp; n int := 2041; nf int := 310001; r record; tom text; doc_tom text; serv text; valor numeric; k int;
BEGIN
    FOR d IN SELECT g::date FROM generate_series(date '2024-11-01', date '2025-02-28', interval '1 day') g LOOP
        CONTINUE WHEN extract(isodow FROM d) >= 6 OR d IN (date '2024-12-25', date '2025-01-01');
        FOR k IN 1..floor(random() * 2.2)::int LOOP
            h := d + time '08:00' + k * interval '3 hours 11 minutes';
            IF random() < 0.35 THEN
                tom := pg_temp.um(ARRAY['super', 'auto', 'transp']);
                SELECT razao, cnpj INTO STRICT tom, doc_tom FROM emp WHERE apelido = tom;
                serv := 'Exames ocupacionais admissionais e periódicos (PCMSO) conforme relação anexa';
                valor := 180 * (2 + floor(random() * 8));
            ELSE
                tom := pg_temp.um(ARRAY['MARIA APARECIDA DOS SANTOS', 'JOSE CARLOS PEREIRA', 'ANA PAULA RODRIGUES',
                                        'FRANCISCO DE ASSIS LIMA', 'JULIANA FERREIRA COSTA', 'ANTONIO MARCOS SOUZA']);
                doc_tom := pg_temp.cpf(lpad(floor(100000000 + random() * 899999999)::bigint::text, 9, '0'));
                serv := pg_temp.um(ARRAY['Consulta médica em clínica geral', 'Consulta em cardiologia com eletrocardiograma',
                                         'Ultrassonografia de abdome total', 'Consulta em dermatologia']);
                valor := pg_temp.um(ARRAY['250', '380', '420', '300'])::numeric;
            END IF;
            SELECT * INTO r FROM pg_temp.nfse(n, h, 'clinica', doc_tom, tom, serv, valor, 2);
            INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest, chave, modelo, numero, serie,
                             status, emissao, competencia, cfop, tpag, vnf, arquivo, evento_bin)
            SELECT 'clinica', '7', 'NFSE-' || n || '.xml', d, h + interval '40 seconds', 'S', e.cnpj, doc_tom, '', 'NS', n::text, '1',
                   CASE WHEN n = 2077 THEN '2' ELSE '1' END, 'P', to_char(d, 'YYYY/MM'), '',
                   CASE WHEN length(doc_tom) = 11 THEN pg_temp.um(ARRAY['03', '04', '17']) ELSE '15' END, valor, r.xml, r.pdf
              FROM emp e WHERE e.apelido = 'clinica';
            n := n + 1;
        END LOOP;

        IF extract(day FROM d) IN (4, 18) THEN
            PERFORM pg_temp.lanca_nfe('clinica', 'T', 55, 1, nf, d + time '14:05', 'farma', 'clinica', NULL,
                pg_temp.itens('saude', 2 + floor(random() * 3)::int, 20), '15', '1', '210200');
            nf := nf + 3 + floor(random() * 60)::int;
        END IF;
    END LOOP;
END $$;

-- Bakery (client of the second office): NFC-e under the Simples Nacional from January on.
DO $$
DECLARE d date; h timestamp; n int := 1;
BEGIN
    FOR d IN SELECT g::date FROM generate_series(date '2025-01-02', date '2025-02-28', interval '1 day') g LOOP
        FOREACH h IN ARRAY pg_temp.horarios(d, 4 + floor(random() * 5)::int, '06:00', 14) LOOP
            PERFORM pg_temp.lanca_nfe('padaria', 'P', 65, 1, n, h, 'padaria', NULL, pg_temp.cpf_consumidor(),
                                      pg_temp.itens('padaria', 1 + floor(random() * 3)::int), pg_temp.forma_pag());
            n := n + 1;
        END LOOP;
    END LOOP;
END $$;

-- Documents issued by one client to another also reach the receiver's table, as a third
-- party's incoming document (same file, same key).
INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest, chave, modelo, numero, serie,
                 status, emissao, competencia, cfop, tpag, vnf, vbc, vicms, arquivo, evento)
SELECT x.apelido, d.tipo, d.nome, d.data_emi, d.data_cheg, 'E', d.cnpj_emit, d.cnpj_dest, d.chave, d.modelo, d.numero, d.serie,
       d.status, 'T', d.competencia, d.cfop, d.tpag, d.vnf, d.vbc, d.vicms, d.arquivo,
       CASE WHEN d.status = '2' THEN d.evento END
  FROM doc d JOIN emp x ON x.cnpj = d.cnpj_dest
 WHERE d.emissao = 'P' AND d.tipo IN ('1', '3') AND d.status IN ('1', '2')
   AND x.apelido IN ('super', 'auto', 'transp', 'clinica', 'padaria')
 ORDER BY d.ord;

-- ---------------------------------------------------------------------------------------
-- Other files (tipo '5'): Sintegra, SPED, spreadsheets, reports
-- ---------------------------------------------------------------------------------------

-- Closes each block of a SPED body (|X990|n|) and appends block 9 with the register counts.
CREATE FUNCTION pg_temp.sped_fechar(corpo text[]) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    saida text[] := '{}'; l text; bloco text; n int := 0; b9 text[]; k int;
BEGIN
    FOREACH l IN ARRAY corpo LOOP
        IF bloco IS NOT NULL AND substr(l, 2, 1) <> bloco THEN
            saida := saida || format('|%s990|%s|', bloco, n + 1);
            n := 0;
        END IF;
        bloco := substr(l, 2, 1);
        saida := saida || l;
        n := n + 1;
    END LOOP;
    saida := saida || format('|%s990|%s|', bloco, n + 1);

    SELECT array_agg(format('|9900|%s|%s|', r, c) ORDER BY primeira) INTO b9
      FROM (SELECT substr(x, 2, 4) AS r, count(*) AS c, min(i) AS primeira
              FROM unnest(saida) WITH ORDINALITY AS u(x, i) GROUP BY 1) s;
    k := array_length(b9, 1) + 4;
    b9 := ARRAY['|9001|0|'] || b9 || ARRAY['|9900|9001|1|', format('|9900|9900|%s|', k), '|9900|9990|1|', '|9900|9999|1|',
                                           format('|9990|%s|', k + 3)];
    b9 := b9 || format('|9999|%s|', array_length(saida, 1) + array_length(b9, 1) + 1);
    RETURN array_to_string(saida || b9, E'\r\n') || E'\r\n';
END $$;

CREATE FUNCTION pg_temp.ddmmaaaa(d date) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT to_char(d, 'DDMMYYYY') $$;

-- The accountant's register (0100) of the SPED files.
CREATE FUNCTION pg_temp.sped_0100() RETURNS text LANGUAGE sql AS $$
    SELECT '|0100|MARIANA COSTA DE OLIVEIRA|' || pg_temp.cpf('052418736') || '|ES012345O8|27865757000102|29050335|'
        || 'AVENIDA NOSSA SENHORA DOS NAVEGANTES|955|SALA 1204|ENSEADA DO SUA|2733243300||mariana@exatacontabil.com.br|3205309|'
$$;

-- SPED Fiscal (EFD ICMS/IPI) of a client and period: participants, items, NF-e (C100),
-- CT-e (D100) and the ICMS assessment (E110).
CREATE FUNCTION pg_temp.sped_fiscal(p_cli text, p_comp text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    em emp; ini date := to_date(p_comp || '/01', 'YYYY/MM/DD'); fim date; c text[] := '{}'; r record;
    v_deb numeric; v_cred numeric; temd boolean;
BEGIN
    SELECT * INTO STRICT em FROM emp WHERE apelido = p_cli;
    fim := (ini + interval '1 month' - interval '1 day')::date;
    c := c || format('|0000|018|0|%s|%s|%s|%s||%s|%s|%s|%s||A|1|', pg_temp.ddmmaaaa(ini), pg_temp.ddmmaaaa(fim),
                     em.razao, em.cnpj, em.uf, em.ie, em.cmun, em.im);
    c := c || '|0001|0|'::text;
    c := c || format('|0005|%s|%s|%s|%s||%s|%s||%s|', upper(em.fantasia), em.cep, em.xlgr, em.nro, em.bairro, em.fone, em.email);
    c := c || pg_temp.sped_0100();
    FOR r IN SELECT DISTINCT e.* FROM doc d JOIN emp e ON e.cnpj IN (d.cnpj_emit, d.cnpj_dest)
              WHERE d.cli = p_cli AND d.competencia = p_comp AND d.modelo IN ('55', '57') AND e.apelido <> p_cli
              ORDER BY e.cnpj LOOP
        c := c || format('|0150|%s|%s|1058|%s||%s|%s||%s|%s||%s|', r.cnpj, r.razao, r.cnpj, r.ie, r.cmun, r.xlgr, r.nro, r.bairro);
    END LOOP;
    c := c || '|0190|UN|UNIDADE|'::text || '|0190|KG|QUILOGRAMA|'::text;
    FOR r IN SELECT * FROM prod WHERE grupo = CASE p_cli WHEN 'super' THEN 'mercado' WHEN 'auto' THEN 'pecas'
                                                           WHEN 'transp' THEN 'comb' WHEN 'padaria' THEN 'padaria' ELSE 'saude' END
              ORDER BY cprod LOOP
        c := c || format('|0200|%s|%s|%s||%s|00|%s||||%s|', r.cprod, r.xprod, r.ean,
                         CASE WHEN r.ucom = 'KG' THEN 'KG' ELSE 'UN' END, r.ncm, pg_temp.sp(r.aliq));
    END LOOP;

    SELECT count(*) > 0 INTO temd FROM doc WHERE cli = p_cli AND competencia = p_comp AND modelo = '55' AND tipo = '1';
    c := c || ('|C001|' || CASE WHEN temd THEN 0 ELSE 1 END || '|');
    FOR r IN SELECT * FROM doc WHERE cli = p_cli AND competencia = p_comp AND modelo = '55' AND tipo = '1'
              ORDER BY emissao, serie, numero::int LOOP
        IF r.status = '4' THEN
            c := c || format('|C100|1|0||55|05|%s|%s||||||||||||||||||||', r.serie, r.numero);
        ELSIF r.status = '2' THEN
            c := c || format('|C100|%s|%s||55|02|%s|%s|%s|||||||||||||||||||||', CASE r.emissao WHEN 'P' THEN 1 ELSE 0 END,
                             CASE r.emissao WHEN 'P' THEN 0 ELSE 1 END, r.serie, r.numero, r.chave);
        ELSIF r.status IN ('1', '9') THEN
            c := c || format('|C100|%s|%s|%s|55|00|%s|%s|%s|%s|%s|%s|1|0|0|%s|9|0|0|0|%s|%s|0|0|0|0|0|0|0|',
                             CASE r.emissao WHEN 'P' THEN 1 ELSE 0 END, CASE r.emissao WHEN 'P' THEN 0 ELSE 1 END,
                             CASE r.emissao WHEN 'P' THEN r.cnpj_dest ELSE r.cnpj_emit END, r.serie, r.numero, r.chave,
                             pg_temp.ddmmaaaa(r.data_emi), pg_temp.ddmmaaaa(r.data_emi), pg_temp.sp(r.vnf), pg_temp.sp(r.vnf),
                             pg_temp.sp(coalesce(r.vbc, 0)), pg_temp.sp(coalesce(r.vicms, 0)));
        END IF;
    END LOOP;

    SELECT count(*) > 0 INTO temd FROM doc WHERE cli = p_cli AND competencia = p_comp AND modelo = '57';
    c := c || ('|D001|' || CASE WHEN temd THEN 0 ELSE 1 END || '|');
    FOR r IN SELECT * FROM doc WHERE cli = p_cli AND competencia = p_comp AND modelo = '57' ORDER BY numero::int LOOP
        c := c || format('|D100|%s|%s|%s|57|%s|%s||%s|%s|%s|%s||0|%s|0|0|%s|%s|%s|0||||',
                         CASE r.emissao WHEN 'P' THEN 1 ELSE 0 END, CASE r.emissao WHEN 'P' THEN 0 ELSE 1 END,
                         CASE r.emissao WHEN 'P' THEN r.cnpj_dest ELSE r.cnpj_emit END,
                         CASE r.status WHEN '2' THEN '02' ELSE '00' END, r.serie, r.numero, r.chave,
                         pg_temp.ddmmaaaa(r.data_emi), pg_temp.ddmmaaaa(r.data_emi), pg_temp.sp(r.vnf), pg_temp.sp(r.vnf),
                         pg_temp.sp(round(r.vnf * 0.12, 2)), pg_temp.sp(r.vnf));
    END LOOP;

    SELECT coalesce(sum(vicms) FILTER (WHERE emissao = 'P' AND status = '1'), 0),
           coalesce(sum(vicms) FILTER (WHERE emissao = 'T' AND status = '1'), 0)
      INTO v_deb, v_cred FROM doc WHERE cli = p_cli AND competencia = p_comp AND tipo IN ('1', '2');
    c := c || '|E001|0|'::text || format('|E100|%s|%s|', pg_temp.ddmmaaaa(ini), pg_temp.ddmmaaaa(fim));
    c := c || format('|E110|%s|0|0|0|%s|0|0|0|0|%s|0|%s|0|%s|0|', pg_temp.sp(v_deb), pg_temp.sp(v_cred),
                     pg_temp.sp(greatest(v_deb - v_cred, 0)), pg_temp.sp(greatest(v_deb - v_cred, 0)),
                     pg_temp.sp(greatest(v_cred - v_deb, 0)));
    c := c || '|G001|1|'::text || '|H001|1|'::text || '|K001|1|'::text || '|1001|0|'::text || '|1010|N|N|N|N|N|N|N|N|N|N|N|N|N|'::text;
    RETURN pg_temp.sped_fechar(c);
END $$;

-- SPED Contribuições (EFD-Contribuições) of a client and period. p_estab names the
-- establishment of the file (the head office, or a branch with a file of its own).
CREATE FUNCTION pg_temp.sped_contrib(p_cli text, p_comp text, p_estab text DEFAULT NULL) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    em emp; es emp; ini date := to_date(p_comp || '/01', 'YYYY/MM/DD'); fim date; c text[] := '{}'; r record;
    v_rec numeric; v_pis numeric; v_cof numeric; a_pis numeric; a_cof numeric; filial boolean;
BEGIN
    SELECT * INTO STRICT em FROM emp WHERE apelido = p_cli;
    SELECT * INTO STRICT es FROM emp WHERE apelido = coalesce(p_estab, p_cli);
    filial := es.cnpj <> em.cnpj;
    fim := (ini + interval '1 month' - interval '1 day')::date;
    a_pis := CASE em.regime WHEN 'real' THEN 1.65 ELSE 0.65 END;
    a_cof := CASE em.regime WHEN 'real' THEN 7.60 ELSE 3.00 END;

    c := c || format('|0000|006|0|||%s|%s|%s|%s|%s|%s||00|%s|', pg_temp.ddmmaaaa(ini), pg_temp.ddmmaaaa(fim), em.razao,
                     em.cnpj, em.uf, em.cmun, CASE p_cli WHEN 'clinica' THEN 1 WHEN 'transp' THEN 1 ELSE 2 END);
    c := c || '|0001|0|'::text || pg_temp.sped_0100();
    c := c || format('|0110|%s|1|1||', CASE em.regime WHEN 'real' THEN 1 ELSE 2 END);
    c := c || format('|0140||%s|%s|%s|%s|%s|%s||', CASE WHEN filial THEN es.razao || ' - FILIAL' ELSE es.razao END,
                     es.cnpj, es.uf, es.ie, es.cmun, es.im);
    FOR r IN SELECT DISTINCT e.* FROM doc d JOIN emp e ON e.cnpj IN (d.cnpj_emit, d.cnpj_dest)
              WHERE d.cli = p_cli AND d.competencia = p_comp AND d.modelo = '55' AND e.apelido NOT IN (p_cli, 'super2')
                AND (filial = (d.emissao = 'T'))
              ORDER BY e.cnpj LOOP
        c := c || format('|0150|%s|%s|1058|%s||%s|%s||%s|%s||%s|', r.cnpj, r.razao, r.cnpj, r.ie, r.cmun, r.xlgr, r.nro, r.bairro);
    END LOOP;
    c := c || '|0190|UN|UNIDADE|'::text;
    IF NOT filial THEN
        c := c || '|0500|01012020|01|S|1|1.1.01.001|CAIXA GERAL||||'::text
               || '|0500|01012020|04|S|1|3.1.01.001|RECEITA DE VENDAS DE MERCADORIAS||||'::text;
    END IF;
    c := c || '|A001|1|'::text;

    -- Head office: its own outgoing NF-e; branch: the incoming ones (each file one establishment).
    c := c || '|C001|0|'::text || format('|C010|%s|2|', es.cnpj);
    FOR r IN SELECT * FROM doc WHERE cli = p_cli AND competencia = p_comp AND modelo = '55' AND tipo = '1'
                AND status = '1' AND emissao = CASE WHEN filial THEN 'T' ELSE 'P' END
              ORDER BY serie, numero::int LOOP
        c := c || format('|C100|%s|%s|%s|55|00|%s|%s|%s|%s|%s|%s|1|0|0|%s|9|0|0|0|%s|%s|0|0|0|%s|%s|0|0|',
                         CASE r.emissao WHEN 'P' THEN 1 ELSE 0 END, CASE r.emissao WHEN 'P' THEN 0 ELSE 1 END,
                         CASE r.emissao WHEN 'P' THEN r.cnpj_dest ELSE r.cnpj_emit END, r.serie, r.numero, r.chave,
                         pg_temp.ddmmaaaa(r.data_emi), pg_temp.ddmmaaaa(r.data_emi), pg_temp.sp(r.vnf), pg_temp.sp(r.vnf),
                         pg_temp.sp(coalesce(r.vbc, 0)), pg_temp.sp(coalesce(r.vicms, 0)),
                         pg_temp.sp(round(r.vnf * a_pis / 100, 2)), pg_temp.sp(round(r.vnf * a_cof / 100, 2)));
    END LOOP;
    c := c || '|D001|1|'::text || '|F001|1|'::text;

    SELECT coalesce(sum(vnf), 0) INTO v_rec FROM doc
     WHERE cli = p_cli AND competencia = p_comp AND emissao = 'P' AND status = '1' AND tipo IN ('1', '2', '3', '7');
    v_pis := round(v_rec * a_pis / 100, 2);
    v_cof := round(v_rec * a_cof / 100, 2);
    c := c || '|M001|0|'::text;
    c := c || format('|M200|%s|0|0|%s|0|0|0|0|0|0|0|%s|', pg_temp.sp(v_pis), pg_temp.sp(v_pis), pg_temp.sp(v_pis));
    c := c || format('|M210|%s|%s|%s|0|0|%s|%s|0|0|0|0|%s|', CASE em.regime WHEN 'real' THEN '01' ELSE '51' END,
                     pg_temp.sp(v_rec), pg_temp.sp(v_rec), pg_temp.sp(v_rec), pg_temp.sp(a_pis), pg_temp.sp(v_pis));
    c := c || format('|M600|%s|0|0|%s|0|0|0|0|0|0|0|%s|', pg_temp.sp(v_cof), pg_temp.sp(v_cof), pg_temp.sp(v_cof));
    c := c || format('|M610|%s|%s|%s|0|0|%s|%s|0|0|0|0|%s|', CASE em.regime WHEN 'real' THEN '01' ELSE '51' END,
                     pg_temp.sp(v_rec), pg_temp.sp(v_rec), pg_temp.sp(v_rec), pg_temp.sp(a_cof), pg_temp.sp(v_cof));
    c := c || '|1001|1|'::text;
    RETURN pg_temp.sped_fechar(c);
END $$;

-- Sintegra (Convênio ICMS 57/95) of a client and period: registers 10, 11, 50 for the
-- NF-e, 74 for the inventory, 90 totals. Fixed 126-character lines.
CREATE FUNCTION pg_temp.sintegra(p_cli text, p_comp text, p_finalidade text, p_inventario boolean DEFAULT false)
RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    em emp; ini date := to_date(p_comp || '/01', 'YYYY/MM/DD'); fim date; l text[] := '{}'; r record; n50 int := 0; n74 int := 0; t text;
BEGIN
    SELECT * INTO STRICT em FROM emp WHERE apelido = p_cli;
    fim := (ini + interval '1 month' - interval '1 day')::date;
    l := l || ('10' || em.cnpj || rpad(em.ie, 14) || rpad(em.razao, 35) || rpad(em.xmun, 30) || em.uf
               || lpad(em.fone, 10, '0') || to_char(ini, 'YYYYMMDD') || to_char(fim, 'YYYYMMDD') || '33' || p_finalidade);
    l := l || ('11' || rpad(left(em.xlgr, 34), 34) || lpad(CASE WHEN em.nro ~ '^[0-9]+$' THEN em.nro ELSE '0' END, 5, '0')
               || rpad('', 22) || rpad(left(em.bairro, 15), 15) || em.cep || rpad('MARIANA COSTA DE OLIVEIRA', 28)
               || lpad(em.fone, 12, '0'));
    FOR r IN SELECT d.*, coalesce(e.ie, '') AS ie_part, coalesce(e.uf, 'ES') AS uf_part
               FROM doc d LEFT JOIN emp e ON e.cnpj = CASE d.emissao WHEN 'P' THEN d.cnpj_dest ELSE d.cnpj_emit END
              WHERE d.cli = p_cli AND d.competencia = p_comp AND d.modelo = '55' AND d.tipo = '1' AND d.status IN ('1', '2', '9')
              ORDER BY d.data_emi, d.numero::int LOOP
        l := l || ('50' || rpad(CASE r.emissao WHEN 'P' THEN r.cnpj_dest ELSE r.cnpj_emit END, 14, '0')
                   || rpad(CASE WHEN r.ie_part = '' THEN 'ISENTO' ELSE r.ie_part END, 14) || to_char(r.data_emi, 'YYYYMMDD')
                   || r.uf_part || '55' || rpad(r.serie, 3) || lpad(right(r.numero, 6), 6, '0') || r.cfop
                   || CASE r.emissao WHEN 'P' THEN 'P' ELSE 'T' END || pg_temp.z(r.vnf, 13) || pg_temp.z(coalesce(r.vbc, 0), 13)
                   || pg_temp.z(coalesce(r.vicms, 0), 13) || pg_temp.z(0, 13) || pg_temp.z(r.vnf - coalesce(r.vbc, 0), 13)
                   || pg_temp.z(CASE WHEN coalesce(r.vbc, 0) > 0 THEN 17 ELSE 0 END, 4)
                   || CASE r.status WHEN '2' THEN 'S' ELSE 'N' END);
        n50 := n50 + 1;
    END LOOP;
    IF p_inventario THEN
        FOR r IN SELECT * FROM prod WHERE grupo = CASE p_cli WHEN 'super' THEN 'mercado' WHEN 'auto' THEN 'pecas' ELSE 'padaria' END
                  ORDER BY cprod LOOP
            l := l || ('74' || to_char(fim, 'YYYYMMDD') || rpad(r.cprod, 14) || lpad((round((20 + random() * 300)::numeric, 3) * 1000)::bigint::text, 13, '0')
                       || pg_temp.z(r.preco * 0.62 * (20 + random() * 300)::numeric, 13) || '1' || em.cnpj || rpad(em.ie, 14) || em.uf || rpad('', 45));
            n74 := n74 + 1;
        END LOOP;
    END IF;
    t := '90' || em.cnpj || rpad(em.ie, 14) || '50' || lpad(n50::text, 8, '0')
         || CASE WHEN n74 > 0 THEN '74' || lpad(n74::text, 8, '0') ELSE '' END
         || '99' || lpad((array_length(l, 1) + 1)::text, 8, '0');
    l := l || (rpad(t, 125) || '1');
    RETURN array_to_string(l, E'\r\n') || E'\r\n';
END $$;

-- Spreadsheets of receipts (own documents by payment kind) and payments (suppliers' bank slips).
CREATE FUNCTION pg_temp.planilha(p_cli text, p_comp text, p_tipo text, OUT csv text, OUT linhas text[])
LANGUAGE plpgsql AS $$
DECLARE r record; total numeric := 0;
BEGIN
    linhas := '{}';
    IF p_tipo = '8' THEN
        csv := E'Data;Forma de recebimento;Documentos;Valor\r\n';
        FOR r IN SELECT data_emi, CASE tpag WHEN '01' THEN 'Dinheiro' WHEN '03' THEN 'Cartão de crédito' WHEN '04' THEN 'Cartão de débito'
                                         WHEN '17' THEN 'PIX' WHEN '15' THEN 'Boleto' ELSE 'Outros' END AS forma,
                        count(*) AS n, sum(vnf) AS v
                   FROM doc WHERE cli = p_cli AND competencia = p_comp AND emissao = 'P' AND status = '1' AND vnf IS NOT NULL
                  GROUP BY 1, 2 ORDER BY 1, 2 LOOP
            csv := csv || format(E'%s;%s;%s;%s\r\n', to_char(r.data_emi, 'DD/MM/YYYY'), r.forma, r.n, pg_temp.br(r.v));
            total := total + r.v;
        END LOOP;
        FOR r IN SELECT CASE tpag WHEN '01' THEN 'Dinheiro' WHEN '03' THEN 'Cartão de crédito' WHEN '04' THEN 'Cartão de débito'
                                 WHEN '17' THEN 'PIX' WHEN '15' THEN 'Boleto' ELSE 'Outros' END AS forma, count(*) AS n, sum(vnf) AS v
                   FROM doc WHERE cli = p_cli AND competencia = p_comp AND emissao = 'P' AND status = '1' AND vnf IS NOT NULL
                  GROUP BY 1 ORDER BY 1 LOOP
            linhas := linhas || format('%s: %s documentos, R$ %s', r.forma, r.n, pg_temp.br(r.v));
        END LOOP;
        linhas := linhas || ''::text || ('Total recebido no período: R$ ' || pg_temp.br(total));
    ELSE
        csv := E'Vencimento;Fornecedor;CNPJ;Documento;Valor\r\n';
        FOR r IN SELECT d.data_emi + 28 AS venc, e.razao, d.cnpj_emit, d.numero, d.vnf
                   FROM doc d JOIN emp e ON e.cnpj = d.cnpj_emit
                  WHERE d.cli = p_cli AND d.competencia = p_comp AND d.emissao = 'T' AND d.status IN ('1', '9') AND d.tipo IN ('1', '3')
                  ORDER BY 1, 4 LOOP
            csv := csv || format(E'%s;%s;%s;%s;%s\r\n', to_char(r.venc, 'DD/MM/YYYY'), r.razao, r.cnpj_emit, r.numero, pg_temp.br(r.vnf));
            linhas := linhas || format('%s  %s  Doc. %s  R$ %s', to_char(r.venc, 'DD/MM/YYYY'), left(r.razao, 38), r.numero, pg_temp.br(r.vnf));
            total := total + r.vnf;
        END LOOP;
        linhas := linhas[1:30] || ''::text || ('Total a pagar: R$ ' || pg_temp.br(total));
    END IF;
END $$;

-- Other files of every client and period. Periods 2024/11 and 2024/12 were received by the
-- office; 2025/02 is still pending everywhere, 2025/01 for some clients and kinds.
DO $$
DECLARE
    c text; comp text; ini date; gerado timestamp; em emp; k text; nome text; arq text; bin bytea; pdf bytea; r record;
    kinds text[]; recebido boolean; seq int; v_linhas text[];
BEGIN
    FOREACH c IN ARRAY ARRAY['super', 'auto', 'transp', 'clinica', 'padaria'] LOOP
        SELECT * INTO STRICT em FROM emp WHERE apelido = c;
        FOREACH comp IN ARRAY ARRAY['2024/11', '2024/12', '2025/01', '2025/02'] LOOP
            ini := to_date(comp || '/01', 'YYYY/MM/DD');
            kinds := CASE c
                WHEN 'super'   THEN ARRAY['3', '2', '6', '7', '8', '9', 'Z'] || CASE WHEN comp = '2024/12' THEN ARRAY['4'] ELSE '{}' END
                                                                               || CASE WHEN comp = '2025/01' THEN ARRAY['7F'] ELSE '{}' END
                WHEN 'auto'    THEN ARRAY['3', '6', '7', '8', '9'] || CASE WHEN comp = '2024/12' THEN ARRAY['1'] ELSE '{}' END
                WHEN 'transp'  THEN ARRAY['6', '7', '8', '9']
                WHEN 'clinica' THEN ARRAY['7', '8', '9', 'Z']
                ELSE ARRAY['3', '5', '8', '1'] END;
            seq := 0;
            FOREACH k IN ARRAY kinds LOOP
                seq := seq + 1;
                gerado := ini + interval '1 month' + make_interval(days => 2 + seq % 4, hours => 9 + seq, mins => 7 * seq);
                arq := NULL; bin := NULL; pdf := NULL;
                nome := replace(comp, '/', '');
                CASE k
                    WHEN '1' THEN
                        nome := 'INVENTARIO_' || nome || '.xml';
                        SELECT '<?xml version="1.0" encoding="UTF-8"?><inventario cnpj="' || em.cnpj || '" data="'
                               || to_char(ini + interval '1 month' - interval '1 day', 'YYYY-MM-DD') || '">'
                               || string_agg(format('<item codigo="%s" ncm="%s" unidade="%s" quantidade="%s" valor="%s">%s</item>',
                                                    p.cprod, p.ncm, p.ucom, 10 + length(p.xprod), pg_temp.d2(p.preco * 0.6 * (10 + length(p.xprod))),
                                                    pg_temp.x(p.xprod)), '' ORDER BY p.cprod) || '</inventario>'
                          INTO arq FROM prod p WHERE p.grupo = CASE c WHEN 'auto' THEN 'pecas' ELSE 'padaria' END;
                    WHEN '2' THEN
                        nome := 'CRITICA_SINTEGRA_' || nome || '.txt';
                        SELECT ARRAY['Arquivo: SINTEGRA_' || replace(comp, '/', '') || '.txt',
                                     'Contribuinte: ' || em.razao || ' - CNPJ ' || em.cnpj,
                                     'Período: ' || to_char(ini, 'DD/MM/YYYY') || ' a ' || to_char(ini + interval '1 month' - interval '1 day', 'DD/MM/YYYY'),
                                     '', 'Registros tipo 10: 1', 'Registros tipo 11: 1',
                                     'Registros tipo 50: ' || count(*), 'Registros tipo 90: 1', '',
                                     CASE WHEN comp = '2025/01' THEN 'AVISO: registro 50 com CFOP 5405 e base de cálculo do ICMS informada.'
                                          ELSE 'Resultado: arquivo consistente, nenhum erro encontrado.' END]
                          INTO v_linhas FROM doc WHERE cli = c AND competencia = comp AND modelo = '55' AND tipo = '1' AND status IN ('1', '2', '9');
                        arq := 'VALIDADOR SINTEGRA - RELATÓRIO DE CRÍTICA' || E'\r\n\r\n' || array_to_string(v_linhas, E'\r\n') || E'\r\n';
                        pdf := pg_temp.pdf('VALIDADOR SINTEGRA - RELATÓRIO DE CRÍTICA', v_linhas);
                    WHEN '3' THEN
                        nome := 'SINTEGRA_' || nome || '.txt';
                        arq := pg_temp.sintegra(c, comp, '1');
                    WHEN '4' THEN
                        nome := 'SINTEGRA_INVENTARIO_' || nome || '.txt';
                        arq := pg_temp.sintegra(c, comp, '1', true);
                    WHEN '5' THEN
                        nome := 'SINTEGRA_CONTABILISTA_' || nome || '.txt';
                        arq := pg_temp.sintegra(c, comp, '1');
                    WHEN '6' THEN
                        nome := 'SPED_FISCAL_' || nome || '.txt';
                        arq := pg_temp.sped_fiscal(c, comp);
                    WHEN '7' THEN
                        nome := 'SPED_CONTRIBUICOES_' || nome || '.txt';
                        arq := pg_temp.sped_contrib(c, comp);
                    WHEN '7F' THEN
                        nome := 'SPED_CONTRIBUICOES_FILIAL_0002_' || nome || '.txt';
                        arq := pg_temp.sped_contrib(c, comp, 'super2');
                    WHEN '8', '9' THEN
                        nome := CASE k WHEN '8' THEN 'PLANILHA_RECEBIMENTOS_' ELSE 'PLANILHA_PAGAMENTOS_' END || nome || '.csv';
                        SELECT * INTO r FROM pg_temp.planilha(c, comp, k);
                        arq := r.csv;
                        pdf := pg_temp.pdf(CASE k WHEN '8' THEN 'PLANILHA DE RECEBIMENTOS ' ELSE 'PLANILHA DE PAGAMENTOS ' END
                                           || to_char(ini, 'MM/YYYY'), ARRAY[em.razao, ''] || r.linhas);
                    WHEN 'Z' THEN
                        nome := 'RELATORIO_GERENCIAL_' || nome || '.pdf';
                        SELECT * INTO r FROM pg_temp.planilha(c, comp, '8');
                        bin := pg_temp.pdf('RELATÓRIO GERENCIAL ' || to_char(ini, 'MM/YYYY'),
                                           ARRAY[em.razao, 'CNPJ ' || em.cnpj, ''] || r.linhas);
                END CASE;

                -- SPED and Sintegra files are plain text in the Windows code page, as the
                -- validators write them; the rest is UTF-8 or binary.
                IF bin IS NULL THEN
                    bin := convert_to(arq, CASE WHEN k IN ('3', '4', '5', '6', '7', '7F', '8', '9', '2') THEN 'WIN1252' ELSE 'UTF8' END);
                END IF;

                recebido := comp < '2025/01'
                    OR (comp = '2025/01' AND (c = 'transp' OR (c = 'super' AND k NOT IN ('7', '7F'))));
                INSERT INTO doc (cli, tipo, nome, data_emi, data_cheg, tipo_e_s, cnpj_emit, modelo, numero, serie, status, emissao,
                                 competencia, arquivo_bin, evento_bin, data_contador, escriturado, tipo_binario)
                VALUES (c, '5', nome, gerado::date, gerado, NULL, em.cnpj, '', '0', '1', '1', 'P', comp, bin, pdf,
                        CASE WHEN recebido THEN gerado + interval '2 days 3 hours' END,
                        CASE WHEN recebido THEN 'S' ELSE 'N' END, left(k, 1));
            END LOOP;
        END LOOP;
    END LOOP;
END $$;

-- ---------------------------------------------------------------------------------------
-- Receipt marks and bookkeeping of the documents
-- ---------------------------------------------------------------------------------------

-- 2024/11 and 2024/12 were received and booked; 2025/01 partly received (about six rows in
-- ten), partly booked; 2025/02 is pending. The bakery's office is behind: only part of
-- January received. Receipt happens in the first days of the following month.
UPDATE doc SET
    data_contador = CASE
        WHEN cli = 'padaria' THEN CASE WHEN competencia = '2025/01' AND ord % 10 < 4 THEN
             date_trunc('month', data_emi) + interval '1 month 6 days 14 hours' + (ord % 300) * interval '1 second' END
        WHEN competencia < '2025/01' OR (competencia = '2025/01' AND ord % 10 < 6) THEN
             date_trunc('month', data_emi) + interval '1 month 3 days 9 hours' + (ord % 5400) * interval '1 second'
        END
 WHERE tipo <> '5';

UPDATE doc SET
    escriturado = CASE
        WHEN data_contador IS NULL THEN 'N'
        WHEN status IN ('7', '8') THEN 'N'
        WHEN competencia < '2025/01' THEN 'S'
        WHEN ord % 3 = 0 THEN 'N'
        ELSE 'S' END
 WHERE tipo <> '5';

UPDATE doc SET motivo = 'Operação não reconhecida pelo cliente' WHERE status IN ('7', '8');
UPDATE doc SET motivo = 'Nota de uso e consumo: lançada direto no resultado'
 WHERE cli = 'clinica' AND emissao = 'T' AND escriturado = 'N' AND data_contador IS NOT NULL;

-- ---------------------------------------------------------------------------------------
-- Offices, users, clients and their tables
-- ---------------------------------------------------------------------------------------

DO $$
DECLARE c text;
BEGIN
    FOR c IN SELECT cnpj FROM emp WHERE apelido IN ('super', 'auto', 'transp', 'clinica', 'padaria') LOOP
        EXECUTE format('DROP TABLE IF EXISTS public.%I', 'arquivos_xml_' || c);
    END LOOP;
END $$;
DELETE FROM public.clientes WHERE cnpj IN (SELECT cnpj FROM emp WHERE apelido IN ('super', 'auto', 'transp', 'clinica', 'padaria'));
DELETE FROM public.contadores WHERE cnpj IN (:'contador_cnpj', :'contador2_cnpj');
DELETE FROM public.usuarios WHERE nome IN (:'usuario_nome', 'marina.alves');

INSERT INTO public.contadores (razao, fantasia, cnpj, contato, senha, reset_senha, analise_sem_cli, last_login) VALUES
    ('EXATA CONTABILIDADE E ASSESSORIA LTDA', 'Exata Contabilidade', :'contador_cnpj', 'Mariana Costa de Oliveira',
     md5(:'contador_senha'), 'N', 'S', timestamp '2025-03-03 08:41:10'),
    -- The second office asked for a new password: its next login chooses it.
    ('PRISMA SERVICOS CONTABEIS LTDA', 'Prisma Contábil', :'contador2_cnpj', 'Roberto Almeida Nunes',
     md5('senha-esquecida-2019'), 'S', 'N', NULL);

INSERT INTO public.usuarios (nome, senha, gerente) VALUES
    (:'usuario_nome', md5(:'usuario_senha'), 'S'),
    ('marina.alves', md5('marina2025'), 'N');

INSERT INTO public.clientes (cnpj, cnpj_contador, ie, im, fantasia, razao, municipio, cod_municipio, uf, contato, telefone, email,
                             regime, data_certificado, data_ult_backup, data_insert)
SELECT e.cnpj, CASE e.apelido WHEN 'padaria' THEN :'contador2_cnpj' ELSE :'contador_cnpj' END, e.ie, e.im, e.fantasia, e.razao,
       e.xmun, e.cmun, e.uf, v.contato, e.fone, e.email,
       CASE e.regime WHEN 'simples' THEN 'Simples Nacional' WHEN 'presumido' THEN 'Lucro Presumido' ELSE 'Lucro Real' END,
       v.certificado, timestamp '2025-02-28 23:30:00', timestamp '2024-10-21 10:00:00' + v.n * interval '1 day'
  FROM emp e
  JOIN (VALUES ('super', 'Carlos Eduardo Martins', date '2025-09-14', 1),
               ('auto', 'Fernanda Lopes Vieira', date '2025-06-30', 2),
               ('transp', 'Ricardo Souza Pinto', date '2025-11-02', 3),
               ('clinica', 'Dra. Helena Barros', date '2025-04-18', 4),
               ('padaria', 'Joaquim Ribeiro', date '2025-08-09', 5)) AS v(apelido, contato, certificado, n)
    ON v.apelido = e.apelido
 ORDER BY v.n;

-- Tables and rows. The clinic's table is created without nf_id, as the client-side systems
-- still create it; the program adds the column the first time the table is opened.
DO $$
DECLARE c record; t text;
BEGIN
    FOR c IN SELECT apelido, cnpj FROM emp WHERE apelido IN ('super', 'auto', 'transp', 'clinica', 'padaria') ORDER BY apelido LOOP
        t := public.zvp_cria_tabela_cliente(c.cnpj, c.apelido <> 'clinica');
        EXECUTE format($i$
            INSERT INTO public.%I (id, nome, tipo, data_emi, data_cheg, tipo_e_s, cnpj_emit, cnpj_dest, chave, modelo, numero,
                                   serie, status, tp_store, data_insert, data_nuvem, tamanho, emissao, competencia, cfop,
                                   faturado, outros, dinheiro, cheque, cartao_debito, cartao_credito, boleto, crediario,
                                   deposito_conta, pix, arquivo, ultimo_evento, escriturado, motivo_nao_escriturado, ch_pai,
                                   data_contador, contingencia, contingencia_horas, tipo_binario)
            SELECT row_number() OVER (ORDER BY s.data_cheg, s.ord), s.nome, s.tipo, s.data_emi, s.data_cheg, s.tipo_e_s, s.cnpj_emit,
                   s.cnpj_dest, s.chave, s.modelo, s.numero, s.serie, s.status, '1',
                   s.data_cheg + interval '4 minutes', s.data_cheg + interval '6 minutes', octet_length(s.conteudo),
                   s.emissao, s.competencia, s.cfop,
                   pg_temp.br(CASE WHEN s.tpag IN ('15', '05') THEN s.vnf ELSE 0 END),
                   pg_temp.br(CASE WHEN s.tpag IS NULL AND s.vnf IS NOT NULL THEN s.vnf ELSE 0 END),
                   pg_temp.br(CASE WHEN s.tpag = '01' THEN s.vnf ELSE 0 END),
                   '0,00',
                   pg_temp.br(CASE WHEN s.tpag = '04' THEN s.vnf ELSE 0 END),
                   pg_temp.br(CASE WHEN s.tpag = '03' THEN s.vnf ELSE 0 END),
                   pg_temp.br(CASE WHEN s.tpag = '15' THEN s.vnf ELSE 0 END),
                   pg_temp.br(CASE WHEN s.tpag = '05' THEN s.vnf ELSE 0 END),
                   '0,00',
                   pg_temp.br(CASE WHEN s.tpag = '17' THEN s.vnf ELSE 0 END),
                   replace(encode(s.conteudo, 'base64'), E'\n', ''),
                   coalesce(replace(encode(coalesce(s.evento_bin, convert_to(s.evento, 'UTF8')), 'base64'), E'\n', ''), ''),
                   s.escriturado, s.motivo, s.ch_pai, s.data_contador, s.contingencia, s.contingencia_horas, s.tipo_binario
              FROM (SELECT d.*, coalesce(d.arquivo_bin, convert_to(d.arquivo, 'UTF8')) AS conteudo FROM doc d) s
             WHERE s.cli = %L
             ORDER BY s.data_cheg, s.ord$i$, t, c.apelido);
        EXECUTE format('ANALYZE public.%I', t);
    END LOOP;
END $$;

COMMIT;

-- What was loaded.
CREATE FUNCTION pg_temp.contar(t text, filtro text) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE n bigint;
BEGIN
    EXECUTE format('SELECT count(*) FROM public.%I WHERE ', t) || filtro INTO n;
    RETURN n;
END $$;

SELECT c.razao AS cliente, c.cnpj, c.cnpj_contador AS contador,
       pg_temp.contar('arquivos_xml_' || c.cnpj, 'true') AS linhas,
       pg_temp.contar('arquivos_xml_' || c.cnpj, 'data_contador IS NULL') AS pendentes
  FROM public.clientes c
 WHERE c.cnpj_contador IN (:'contador_cnpj', :'contador2_cnpj')
 ORDER BY c.razao;
