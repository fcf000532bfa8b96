-- Repository server schema of Interface Zuvo Contador.
--
-- Loaded into an empty database (the test harness and scripts/demo-servidor run it with
-- psql -v ON_ERROR_STOP=1). Running it again on a loaded database changes nothing: tables
-- are created only when missing and functions are replaced in place.
--
-- Everything lives in schema public. The program's sessions use search_path
-- "postgres, public" and name tables unqualified, so they find them here.
--
-- What is here:
--   contadores, clientes, usuarios      accounting offices, their clients and staff users
--   zvp_cria_tabela_cliente(cnpj)       creates a client's document table arquivos_xml_<cnpj>
--   zvp_arq_pendente(cnpj_contador)     clients of an office with other files not yet received

SET client_min_messages = warning;

-- Dates travel as day/month/year ('31/12/2024' compares as a date). The program sets this on
-- its own sessions; making it the database default lets psql and the tools agree with it.
-- Only the database owner may do this: elsewhere the session setting is enough.
DO $$
BEGIN
    EXECUTE format('ALTER DATABASE %I SET datestyle = %L', current_database(), 'ISO, DMY');
EXCEPTION WHEN insufficient_privilege THEN
    RAISE NOTICE 'datestyle padrão do banco não alterado (sem permissão)';
END
$$;

-- Accounting offices. They log in with cnpj (a CNPJ or CPF, digits only) and a password.
-- Passwords are stored as md5 hex of the UTF-8 typed text (what md5('typed') gives here, and
-- what other systems reading this table compare): the program computes it and sends only the
-- hash, as a statement parameter, so the clear text never reaches the server or its log.
CREATE TABLE IF NOT EXISTS public.contadores (
    id              serial PRIMARY KEY,
    razao           varchar(150) NOT NULL DEFAULT '',
    fantasia        varchar(150) NOT NULL DEFAULT '',
    cnpj            varchar(18)  NOT NULL,
    contato         varchar(100) NOT NULL DEFAULT '',
    senha           varchar(32),
    reset_senha     varchar(1)   NOT NULL DEFAULT 'N',  -- 'S': the next login sets the password
    analise_sem_cli varchar(1)   NOT NULL DEFAULT 'N',  -- 'S': may analyse files of non-clients
    last_login      timestamp(0) without time zone,
    CONSTRAINT contadores_cnpj_unico UNIQUE (cnpj)
);

-- Client companies; each belongs to one office through cnpj_contador. The client's cnpj
-- (digits only) names its document table.
CREATE TABLE IF NOT EXISTS public.clientes (
    id               serial PRIMARY KEY,
    cnpj             varchar(18)  NOT NULL,
    cnpj_contador    varchar(18)  NOT NULL DEFAULT '',
    ie               varchar(20)  NOT NULL DEFAULT '',
    im               varchar(20)  NOT NULL DEFAULT '',
    fantasia         varchar(150) NOT NULL DEFAULT '',
    razao            varchar(150) NOT NULL DEFAULT '',
    municipio        varchar(60)  NOT NULL DEFAULT '',
    cod_municipio    varchar(7)   NOT NULL DEFAULT '',
    uf               varchar(2)   NOT NULL DEFAULT '',
    contato          varchar(100) NOT NULL DEFAULT '',
    telefone         varchar(20)  NOT NULL DEFAULT '',
    email            varchar(150) NOT NULL DEFAULT '',
    regime           varchar(30)  NOT NULL DEFAULT '',
    data_certificado date,
    data_ult_backup  timestamp(0) without time zone,
    data_insert      timestamp(0) without time zone NOT NULL DEFAULT now(),
    data_update      timestamp(0) without time zone,
    CONSTRAINT clientes_cnpj_unico UNIQUE (cnpj)
);
CREATE INDEX IF NOT EXISTS clientes_cnpj_contador ON public.clientes (cnpj_contador);

-- Staff of the service that runs the repository. They log in by id (or name) and password,
-- stored as md5 hex like the offices' passwords.
CREATE TABLE IF NOT EXISTS public.usuarios (
    id      serial PRIMARY KEY,
    nome    varchar(100) NOT NULL,
    senha   varchar(32),
    gerente varchar(1)   NOT NULL DEFAULT 'N'
);

-- Creates the document table of a client, arquivos_xml_<cnpj>, when it does not exist yet, and
-- returns its name. The client-side systems fill it; this program lists, downloads and marks
-- rows as received (data_contador).
--
-- Only letters and digits are accepted in the CNPJ: it becomes part of an identifier that the
-- program writes unquoted, so the name is kept in lower case as an unquoted name folds.
--
-- Column contents:
--   id_primario   row identity used to fetch and mark single rows
--   tipo          '1' NF-e, '2' NFC-e, '3' CT-e, '4' event of a DF-e, '5' other file,
--                 '6' further kind (never listed by default), '7' NFS-e
--   modelo        '55', '65', '57' (CT-e), 'NS' (NFS-e)
--   numero        document number as text; always a whole number (the lists cast it)
--   status        '1' authorised .. '9' removed at the client's request
--   emissao       'P' own issue, 'T' third party;  tipo_e_s 'S' outgoing, 'E' incoming
--   competencia   'YYYY/MM' fiscal period
--   arquivo       base64 of the document (XML, or the other file's bytes)
--   ultimo_evento base64 of the last event XML; for NFS-e and other files, a PDF rendering
--   cfop .. pix   main CFOP and amounts by payment kind as Brazilian money text ('1.234,56')
--   data_contador when the office received the row; NULL while pending
--   tipo_binario  kind of an other file: '1'..'9', 'Z'
-- The column nf_id is added by the program itself when missing (ALTER TABLE .. ADD COLUMN);
-- pass p_com_nf_id to create the table with it already.
CREATE OR REPLACE FUNCTION public.zvp_cria_tabela_cliente(p_cnpj text, p_com_nf_id boolean DEFAULT false)
RETURNS text
LANGUAGE plpgsql
AS $$
DECLARE
    v_tabela text;
BEGIN
    IF p_cnpj IS NULL OR p_cnpj !~ '^[0-9A-Za-z]{1,40}$' THEN
        RAISE EXCEPTION 'CNPJ inválido para nome de tabela: "%"', p_cnpj
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    v_tabela := 'arquivos_xml_' || lower(p_cnpj);

    EXECUTE format($f$
        CREATE TABLE IF NOT EXISTS public.%1$I (
            id                     integer,
            id_primario            bigserial PRIMARY KEY,
            nome                   varchar(200) NOT NULL DEFAULT '',
            tipo                   varchar(1),
            data_emi               date,
            data_cheg              timestamp(0) without time zone,
            tipo_e_s               varchar(1),
            cnpj_emit              varchar(14)  NOT NULL DEFAULT '',
            cnpj_dest              varchar(14)  NOT NULL DEFAULT '',
            chave                  varchar(44)  NOT NULL DEFAULT '',
            modelo                 varchar(2)   NOT NULL DEFAULT '',
            numero                 varchar(15)  NOT NULL DEFAULT '0',
            serie                  varchar(3)   NOT NULL DEFAULT '',
            status                 varchar(1),
            tp_store               varchar(1),
            data_insert            timestamp(0) without time zone NOT NULL DEFAULT now(),
            data_nuvem             timestamp(0) without time zone,
            tamanho                integer,
            emissao                varchar(1),
            competencia            varchar(10)  NOT NULL DEFAULT '',
            cfop                   varchar(4)   NOT NULL DEFAULT '',
            faturado               varchar(20)  NOT NULL DEFAULT '0,00',
            outros                 varchar(20)  NOT NULL DEFAULT '0,00',
            dinheiro               varchar(20)  NOT NULL DEFAULT '0,00',
            cheque                 varchar(20)  NOT NULL DEFAULT '0,00',
            cartao_debito          varchar(20)  NOT NULL DEFAULT '0,00',
            cartao_credito         varchar(20)  NOT NULL DEFAULT '0,00',
            boleto                 varchar(20)  NOT NULL DEFAULT '0,00',
            crediario              varchar(20)  NOT NULL DEFAULT '0,00',
            deposito_conta         varchar(20)  NOT NULL DEFAULT '0,00',
            pix                    varchar(20)  NOT NULL DEFAULT '0,00',
            arquivo                text         NOT NULL DEFAULT '',
            ultimo_evento          text         NOT NULL DEFAULT '',
            escriturado            varchar(1)   NOT NULL DEFAULT 'N',
            motivo_nao_escriturado varchar(200) NOT NULL DEFAULT '',
            ch_pai                 varchar(44)  NOT NULL DEFAULT '',
            data_contador          timestamp without time zone,
            contingencia           varchar(1)   NOT NULL DEFAULT 'N',
            contingencia_horas     varchar(10)  NOT NULL DEFAULT '',
            tipo_binario           varchar(1)
        )$f$, v_tabela);

    -- The lists filter by period prefix and issue date, and the pending lists by the NULL mark.
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (competencia varchar_pattern_ops)',
                   v_tabela || '_competencia', v_tabela);
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (data_emi)',
                   v_tabela || '_data_emi', v_tabela);
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (tipo, competencia) WHERE data_contador IS NULL',
                   v_tabela || '_pendentes', v_tabela);

    IF p_com_nf_id THEN
        EXECUTE format('ALTER TABLE public.%I ADD COLUMN IF NOT EXISTS nf_id integer', v_tabela);
    END IF;
    RETURN v_tabela;
END
$$;

-- Clients of one office, with each period in which they have other files (tipo '5') not yet
-- received by the office (data_contador NULL): one row per client and period, ordered by
-- razao, cnpj and competencia. competencia is 'YYYY/MM'; quantidade counts the pending files.
-- Clients whose document table does not exist (or whose CNPJ cannot name one) are left out.
-- Tables are looked up through the caller's search_path, as the program's own statements do.
CREATE OR REPLACE FUNCTION public.zvp_arq_pendente(cnpj_contador text)
RETURNS TABLE (cnpj varchar, razao varchar, fantasia varchar, competencia varchar, quantidade bigint)
LANGUAGE plpgsql
STABLE
AS $$
DECLARE
    v_cli     record;
    v_tabela  text;
BEGIN
    FOR v_cli IN
        SELECT c.cnpj, c.razao, c.fantasia
          FROM public.clientes c
         WHERE c.cnpj_contador = zvp_arq_pendente.cnpj_contador
         ORDER BY c.razao, c.cnpj
    LOOP
        CONTINUE WHEN v_cli.cnpj IS NULL OR v_cli.cnpj !~ '^[0-9A-Za-z]{1,40}$';
        v_tabela := 'arquivos_xml_' || lower(v_cli.cnpj);
        CONTINUE WHEN to_regclass(quote_ident(v_tabela)) IS NULL;

        RETURN QUERY EXECUTE format($q$
            SELECT %1$L::varchar, %2$L::varchar, %3$L::varchar,
                   cast(substring(trim(a.competencia), 1, 7) AS varchar) AS competencia,
                   count(*) AS quantidade
              FROM %4$I a
             WHERE a.tipo = '5'
               AND a.data_contador IS NULL
             GROUP BY 4
             ORDER BY 4$q$,
            v_cli.cnpj, v_cli.razao, v_cli.fantasia, v_tabela);
    END LOOP;
END
$$;
