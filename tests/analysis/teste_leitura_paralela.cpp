// The shared parallel reader: every item read once and handed over in list order, with and
// without a window; the window bounds how far the readers go ahead; a wait can run out; a stop
// begins no new item and frees a consumer that waits.
#include "analysis/uLeituraParalela.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{

TEST(LeituraParalela, CadaItemUmaVezEmOrdem)
{
    struct Caso {
        int quantidade, leitores, janela;
    };
    for (const Caso c : {Caso{0, 3, 0}, Caso{1, 4, 0}, Caso{500, 4, 0}, Caso{500, 4, 3}, Caso{500, 1, 1},
                         Caso{37, 8, 100}, Caso{2000, 2, 16}, Caso{300, 3, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << c.quantidade << " itens, " << c.leitores << " leitores, janela " << c.janela);
        std::vector<std::atomic<int>> lidos(size_t(c.quantidade));
        std::atomic<int> tomados{0};
        std::atomic<int> foraDaJanela{0};
        {
            TLeituraParalela<QString> leitura(c.quantidade, c.leitores, c.janela, [&](int i) {
                ++lidos[size_t(i)];
                // The item being taken may already have made room for one more.
                if (c.janela > 0 && i > tomados.load() + c.janela) ++foraDaJanela;
                return QString::number(i * 7);
            });
            for (int i = 0; i < c.quantidade; ++i) {
                QString r;
                ASSERT_TRUE(leitura.Tomar(i, r));
                EXPECT_EQ(r, QString::number(i * 7));
                ++tomados;
            }
            EXPECT_EQ(leitura.Lidos(), c.quantidade);
        }
        for (int i = 0; i < c.quantidade; ++i)
            EXPECT_EQ(lidos[size_t(i)].load(), 1) << "item " << i;
        EXPECT_EQ(foraDaJanela.load(), 0);
    }
}

// Items from 5 on wait at a gate the test opens: the two readers hold items 5 and 6.
TEST(LeituraParalela, EsperaQueAcabaEPararSemNovosItens)
{
    std::mutex m;
    std::condition_variable cond;
    bool aberta = false;
    int iniciados = 0;
    std::vector<int> vistos;
    {
        TLeituraParalela<int> leitura(1000, 2, 0, [&](int i) {
            std::unique_lock<std::mutex> l(m);
            ++iniciados;
            vistos.push_back(i);
            cond.notify_all();
            if (i >= 5) cond.wait(l, [&] { return aberta; });
            return i + 1;
        });
        for (int i = 0; i < 5; ++i) {
            int r = 0;
            ASSERT_TRUE(leitura.Tomar(i, r));
            EXPECT_EQ(r, i + 1);
        }
        {
            std::unique_lock<std::mutex> l(m);
            cond.wait(l, [&] { return iniciados == 7; });
        }
        int r = -1;
        EXPECT_FALSE(leitura.Tomar(5, r, std::chrono::milliseconds(20))) << "item 5 is still at the gate";
        EXPECT_EQ(r, -1);

        leitura.Parar();
        EXPECT_FALSE(leitura.Tomar(5, r)) << "a stopped reading frees the consumer";
        {
            std::lock_guard<std::mutex> l(m);
            aberta = true;
        }
        cond.notify_all();
    } // the destructor waits for items 5 and 6
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(iniciados, 7) << "no item begun after the stop";
    std::sort(vistos.begin(), vistos.end());
    EXPECT_EQ(vistos, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

} // namespace
