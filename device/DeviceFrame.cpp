/*
 * Builds and checks the fixed-size frames sent to the devices. BuildDeviceFrame places a
 * two-character command, a status of "00" and a payload at fixed offsets, then seals them with a
 * 16-bit CRC over every byte before the checksum, high byte first. IsIntactFrame recomputes that
 * CRC on a received datagram. UserWritePayload and DecodeUserWrite write and read a ticket id and
 * a card code as big-endian 32-bit numbers, plus an enable byte.
 */
#include "DeviceFrame.h"

#include <algorithm>

namespace selvo::device {

std::uint16_t UpdateCrc(std::uint16_t crc, std::uint8_t data)
{
    // A byte-at-a-time CRC step without a table. The register's halves are swapped, the data byte
    // is mixed into the low half, and shifted copies are folded back in. The masks keep the
    // unsigned arithmetic to 16 bits.
    unsigned r = crc;
    r = ((r >> 8) | (r << 8)) & 0xFFFFu;
    r ^= data;
    r ^= (r & 0xFFu) >> 4;
    r = (r ^ (r << 12)) & 0xFFFFu;
    r = (r ^ ((r & 0xFFu) << 5)) & 0xFFFFu;
    return static_cast<std::uint16_t>(r);
}

std::uint16_t FrameCrc(std::span<const std::uint8_t> bytes)
{
    // The register starts at 0, and the result is used as it is, with no final inversion.
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc = UpdateCrc(crc, b);
    }
    return crc;
}

void StoreCrc(DeviceFrame& frame)
{
    const std::uint16_t crc = FrameCrc(std::span<const std::uint8_t>(frame).first(ChecksumOffset));
    // The high byte is stored first; for example, 0x1234 is stored as 0x12 then 0x34, which is how
    // ReceivedCrc reads it back.
    frame[ChecksumOffset] = static_cast<std::uint8_t>(crc >> 8);
    frame[ChecksumOffset + 1] = static_cast<std::uint8_t>(crc & 0xFFu);
}

DeviceFrame BuildDeviceFrame(char first, char second, const DevicePayload& payload)
{
    // Value-initialised, so every byte not set below is zero. The CRC is computed last, so any
    // later change to the frame needs StoreCrc again.
    DeviceFrame frame{};
    frame[6] = static_cast<std::uint8_t>(first);
    frame[7] = static_cast<std::uint8_t>(second);
    frame[StatusOffset] = '0';
    frame[StatusOffset + 1] = '0';
    std::copy(payload.begin(), payload.end(), frame.begin() + PayloadOffset);
    StoreCrc(frame);
    return frame;
}

std::uint16_t ReceivedCrc(std::span<const std::uint8_t> frame)
{
    return static_cast<std::uint16_t>(frame[ChecksumOffset] * 256u + frame[ChecksumOffset + 1]);
}

bool IsIntactFrame(std::span<const std::uint8_t> datagram)
{
    // A short datagram is rejected before any offset is read. Bytes past the checksum are not
    // checked.
    if (datagram.size() < DeviceFrameSize) {
        return false;
    }
    return ReceivedCrc(datagram) == FrameCrc(datagram.first(ChecksumOffset));
}

namespace {

void PutBigEndian(DevicePayload& payload, std::size_t at, std::uint32_t value)
{
    payload[at] = static_cast<std::uint8_t>(value >> 24);
    payload[at + 1] = static_cast<std::uint8_t>(value >> 16);
    payload[at + 2] = static_cast<std::uint8_t>(value >> 8);
    payload[at + 3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetBigEndian(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

} // namespace

DevicePayload UserWritePayload(std::uint32_t ticketId, std::uint32_t cardCode, bool enable)
{
    DevicePayload payload{};
    PutBigEndian(payload, 0, ticketId);
    PutBigEndian(payload, 4, cardCode);
    payload[20] = 0x80;
    payload[UserWriteEnableOffset] = enable ? 0x01 : 0x00;
    return payload;
}

UserWriteRecord DecodeUserWrite(std::span<const std::uint8_t> frame)
{
    UserWriteRecord record;
    // A frame too short to hold the payload yields the record as default-constructed.
    if (frame.size() < DeviceFrameSize) {
        return record;
    }
    // The offsets are those UserWritePayload uses (0 and 4), counted from where the payload starts
    // in the frame.
    record.TicketId = GetBigEndian(frame, PayloadOffset);
    record.CardCode = GetBigEndian(frame, PayloadOffset + 4);
    record.Enable = frame[PayloadOffset + UserWriteEnableOffset];
    return record;
}

} // namespace selvo::device
