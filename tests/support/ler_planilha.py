#!/usr/bin/env python3
"""Reads an XLSX with openpyxl (a reader that is not ours) and prints it as JSON: per sheet, the
frozen cell, the column widths and every cell with its value, kind, number format and boldness.
Also says whether any sheet of the file holds a formula element."""
import datetime
import json
import sys
import zipfile

import openpyxl


def celula(c):
    v = c.value
    if isinstance(v, datetime.datetime):
        v = v.isoformat()
    elif isinstance(v, datetime.date):
        v = v.isoformat()
    return {"v": v, "t": c.data_type, "f": c.number_format, "b": bool(c.font and c.font.b)}


def main(caminho):
    livro = openpyxl.load_workbook(caminho)
    folhas = []
    for ws in livro.worksheets:
        larguras = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
        linhas = [[celula(c) for c in linha] for linha in ws.iter_rows()]
        folhas.append({"nome": ws.title, "congelado": ws.freeze_panes, "larguras": larguras, "linhas": linhas})
    with zipfile.ZipFile(caminho) as z:
        formulas = any(b"<f>" in z.read(n) or b"<f " in z.read(n) for n in z.namelist() if n.startswith("xl/worksheets/"))
    json.dump({"folhas": folhas, "formulas": formulas}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
