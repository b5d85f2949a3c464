#include "uart.h"

#include "nrf51_registers.h"

void uart_init(void) {
    /* The UART drives TXD only while it sends: the pin idles high as a GPIO output. */
    GPIO_OUTSET = 1u << MICROBIT_PIN_TX;
    GPIO_DIRSET = 1u << MICROBIT_PIN_TX;
    GPIO_DIRCLR = 1u << MICROBIT_PIN_RX;
    UART_PSELTXD = MICROBIT_PIN_TX;
    UART_PSELRXD = MICROBIT_PIN_RX;
    UART_BAUDRATE = UART_BAUDRATE_115200;
    UART_CONFIG = 0u;
    UART_ENABLE = UART_ENABLE_ON;
    UART_EVENTS_RXDRDY = 0u;
    UART_EVENTS_TXDRDY = 0u;
    UART_TASKS_STARTRX = 1u;
    UART_TASKS_STARTTX = 1u;
}

bool uart_try_read(uint8_t *byte) {
    if (UART_EVENTS_ERROR != 0u) {
        /* An overrun or framing error loses that byte; the protocol's time-outs and retries deal with it. */
        UART_EVENTS_ERROR = 0u;
        UART_ERRORSRC = UART_ERRORSRC;
    }
    if (UART_EVENTS_RXDRDY == 0u) {
        return false;
    }
    /* The event is cleared before RXD is read, so a byte arriving meanwhile raises it again. */
    UART_EVENTS_RXDRDY = 0u;
    *byte = (uint8_t)UART_RXD;
    return true;
}

void uart_write(const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        UART_TXD = bytes[i];
        while (UART_EVENTS_TXDRDY == 0u) {
        }
        UART_EVENTS_TXDRDY = 0u;
    }
}

void uart_write_text(const char *text) {
    while (*text != '\0') {
        uart_write((const uint8_t *)text, 1u);
        ++text;
    }
}

void uart_shutdown(void) {
    UART_TASKS_STOPRX = 1u;
    UART_TASKS_STOPTX = 1u;
    UART_ENABLE = 0u;
    UART_EVENTS_RXDRDY = 0u;
    UART_EVENTS_TXDRDY = 0u;
}
