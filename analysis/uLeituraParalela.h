#pragma once
// The items of a list (files, mostly) read by reader threads and handed over in list order to one
// consumer. With a window, at most that many items are read ahead of the consumer, so memory
// stays bounded; without one, the readers never wait for it. The threads meet only on a mutex
// and condition variables: nobody sleeps to look again.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

template <typename T> class TLeituraParalela
{
public:
    // Reads item `indice`, on a reader thread; it must not throw (an unreadable file is a result).
    using TLer = std::function<T(int indice)>;

    // Starts min(leitores, quantidade) readers (at least one when there are items); janela 0:
    // no bound on the items read ahead.
    TLeituraParalela(int quantidade, int leitores, int janela, TLer lerItem)
        : m_quantidade(std::max(0, quantidade)), m_janela(janela > 0 ? janela : m_quantidade),
          m_ler(std::move(lerItem)), m_slots(size_t(std::max(1, std::min(m_janela, m_quantidade))))
    {
        const int n = std::min(std::max(1, leitores), m_quantidade);
        for (int i = 0; i < n; ++i)
            m_threads.emplace_back([this] { lerItens(); });
    }

    // Stops the readers and waits for the items they are reading.
    ~TLeituraParalela()
    {
        Parar();
        for (std::thread &t : m_threads)
            t.join();
    }

    TLeituraParalela(const TLeituraParalela &) = delete;
    TLeituraParalela &operator=(const TLeituraParalela &) = delete;

    // Moves item i into `resultado` once it is read (called with i = 0, 1, 2... in turn). False,
    // with nothing taken, when the reading was stopped before it was ready, or when `espera`
    // (if given) ran out first; the same i is then asked again.
    bool Tomar(int i, T &resultado, std::optional<std::chrono::milliseconds> espera = std::nullopt)
    {
        Slot &s = m_slots[size_t(i % int(m_slots.size()))];
        std::unique_lock<std::mutex> l(m_mutex);
        if (s.indice != i) {
            const auto pronto = [&] { return s.indice == i || m_fim; };
            m_consumidorEspera = true;
            if (espera)
                m_condConsumidor.wait_for(l, *espera, pronto);
            else
                m_condConsumidor.wait(l, pronto);
            m_consumidorEspera = false;
            if (s.indice != i) return false;
        }
        resultado = std::move(s.lido);
        s.lido = T();
        s.indice = -1;
        m_consumidos = i + 1;
        // Waking a thread is a system call and a switch: only when a reader waits for room, and
        // only once half of the window is free again, so that the readers fill it in one go
        // rather than one item per wake.
        const bool acordar = m_leitoresEsperando > 0 && m_consumidos >= m_acordarEm;
        l.unlock();
        if (acordar) m_condLeitores.notify_all();
        return true;
    }

    // Items read so far, taken or not.
    int Lidos() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_lidos;
    }

    // No item is begun after this; the ones being read are finished. Any thread may call it.
    void Parar()
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_fim = true;
        }
        m_condLeitores.notify_all();
        m_condConsumidor.notify_all();
    }

private:
    struct Slot {
        int indice = -1;
        T lido;
    };

    void lerItens()
    {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> l(m_mutex);
                if (m_fim || m_proximo >= m_quantidade) return;
                i = m_proximo++;
                if (i >= m_consumidos + m_janela) {
                    // Woken when half of the window is free (the first reader to wait sets the
                    // mark; later ones hold later items).
                    const int retomar = i - m_janela + std::max(1, m_janela / 2);
                    if (m_leitoresEsperando++ == 0) m_acordarEm = retomar;
                    m_condLeitores.wait(l, [&] { return m_fim || i < m_consumidos + m_janela; });
                    --m_leitoresEsperando;
                    if (m_fim) return;
                }
            }
            T r = m_ler(i);
            bool acordar;
            {
                std::lock_guard<std::mutex> l(m_mutex);
                Slot &s = m_slots[size_t(i % int(m_slots.size()))];
                s.lido = std::move(r);
                s.indice = i;
                ++m_lidos;
                acordar = m_consumidorEspera && i == m_consumidos;
            }
            if (acordar) m_condConsumidor.notify_one();
        }
    }

    const int m_quantidade;
    const int m_janela;
    const TLer m_ler;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_condLeitores, m_condConsumidor;
    int m_proximo = 0;
    int m_consumidos = 0;
    int m_lidos = 0;
    int m_leitoresEsperando = 0;
    int m_acordarEm = 0; // items taken before the waiting readers are woken
    bool m_consumidorEspera = false;
    bool m_fim = false;
};
