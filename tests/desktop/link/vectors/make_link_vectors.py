#!/usr/bin/python3
"""Known answers for the link's cryptography, computed apart from the C++ code.

Run with Debian's python3-cryptography:  /usr/bin/python3 make_link_vectors.py > link_vectors.json
Every input is fixed, so the output never changes unless the protocol does.
"""

import base64
import hashlib
import hmac as std_hmac
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF, HKDFExpand
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

LABELS = {
    "deriveLabelPrefix": "velan-link ",
    "pairingSalt": "velan-pairing-salt",
    "pairKeyInfo": "velan-link pairing key v01",
    "toPhoneLabel": "d2p",
    "toComputerLabel": "p2d",
    "sessionAad": "velan-session",
    "restAad": "velan-desk-at-rest",
    "idLabel": "id",
    "codeLabel": "code",
    "relayTokenLabel": "relay-token",
    "relayChannelLabel": "relay-channel",
    "cacheLabel": "cache",
}
L = {k: v.encode() for k, v in LABELS.items()}
ORDER = int("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 16)


def h(b):
    return b.hex()


def seed(name, n=32):
    """Fixed bytes named by a text, so the inputs are reproducible."""
    out = b""
    i = 0
    while len(out) < n:
        out += hashlib.sha256(f"{name}/{i}".encode()).digest()
        i += 1
    return out[:n]


def hmac(key, data):
    return std_hmac.new(key, data, hashlib.sha256).digest()


def hkdf(salt, ikm, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(ikm)


def derive(key, label):
    # The expand step alone, with the key as PRK.
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=L["deriveLabelPrefix"] + label).derive(key)


def from_secret(secret, label):
    return hkdf(L["pairingSalt"], secret, label)


def private(scalar):
    return ec.derive_private_key(scalar, ec.SECP256R1())


def scalar_of(name):
    return int.from_bytes(seed(name), "big") % (ORDER - 1) + 1


def compressed(priv):
    return priv.public_key().public_bytes(Encoding.X962, PublicFormat.CompressedPoint)


def agree(priv, peer_compressed):
    peer = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), peer_compressed)
    return priv.exchange(ec.ECDH(), peer)


def pair_key(own_priv, phone_pub, secret):
    own_pub = compressed(own_priv)
    salt = own_pub + phone_pub if own_pub <= phone_pub else phone_pub + own_pub
    return hkdf(salt, agree(own_priv, phone_pub) + secret, L["pairKeyInfo"])


def session_keys(pk, nd, np_, own_eph, phone_eph_pub):
    prk = hmac(nd + np_, pk + agree(own_eph, phone_eph_pub))
    return hmac(prk, L["toPhoneLabel"] + b"\x01"), hmac(prk, L["toComputerLabel"] + b"\x01")


def code(pk):
    d = derive(pk, L["codeLabel"])
    return "%06d" % (int.from_bytes(d[:4], "big") % 1000000)


def seal(key, counter, text):
    nonce = b"\x00" * 4 + counter.to_bytes(8, "big")
    return AESGCM(key).encrypt(nonce, text.encode(), L["sessionAad"])


def main():
    out = {"labels": LABELS}

    out["hmac"] = [
        {"key": h(b""), "data": h(b""), "out": h(hmac(b"", b""))},
        {"key": h(seed("hmac key", 20)), "data": h(b"what do ya want for nothing?"),
         "out": h(hmac(seed("hmac key", 20), b"what do ya want for nothing?"))},
        # a key longer than the block is hashed first
        {"key": h(seed("long key", 100)), "data": h(seed("data", 50)),
         "out": h(hmac(seed("long key", 100), seed("data", 50)))},
    ]
    out["hkdf"] = [
        {"salt": h(seed("salt", 13)), "ikm": h(seed("ikm", 22)), "info": "some info",
         "out": h(hkdf(seed("salt", 13), seed("ikm", 22), b"some info"))},
        {"salt": h(b""), "ikm": h(seed("ikm2", 32)), "info": "",
         "out": h(hkdf(b"", seed("ikm2", 32), b""))},
    ]

    secret = seed("pairing secret", 16)
    desk_pairing = private(scalar_of("desk pairing"))
    phone_pairing = private(scalar_of("phone pairing"))
    desk_eph = private(scalar_of("desk ephemeral"))
    phone_eph = private(scalar_of("phone ephemeral"))
    keys = {}
    for name, priv in [("deskPairing", desk_pairing), ("phonePairing", phone_pairing),
                       ("deskEphemeral", desk_eph), ("phoneEphemeral", phone_eph)]:
        keys[name] = {"private": "%064x" % priv.private_numbers().private_value, "public": h(compressed(priv))}
    out["keys"] = keys
    out["secret"] = h(secret)

    pk = pair_key(desk_pairing, compressed(phone_pairing), secret)
    assert pk == pair_key(phone_pairing, compressed(desk_pairing), secret)
    out["pairKey"] = h(pk)

    # Two keys with the same x: k and n-k differ only in the first byte (0x02 / 0x03).
    k = scalar_of("mirror")
    mirror_a, mirror_b = private(k), private(ORDER - k)
    pa, pb = compressed(mirror_a), compressed(mirror_b)
    assert pa[1:] == pb[1:] and pa[0] != pb[0]
    out["mirrorPair"] = {"a": "%064x" % k, "b": "%064x" % (ORDER - k), "publicA": h(pa), "publicB": h(pb),
                         "pairKey": h(pair_key(mirror_a, pb, secret))}

    out["derive"] = [{"key": h(pk), "label": LABELS[name], "out": h(derive(pk, L[name]))}
                     for name in ["idLabel", "codeLabel", "relayTokenLabel", "relayChannelLabel", "cacheLabel"]]
    out["derive"].append({"key": h(seed("other key")), "label": "free text ’", "out":
                          h(derive(seed("other key"), "free text ’".encode()))})
    out["fromSecret"] = [{"secret": h(secret), "label": LABELS[name], "out": h(from_secret(secret, L[name]))}
                         for name in ["idLabel", "relayTokenLabel", "relayChannelLabel"]]

    out["values"] = {
        "code": code(pk),
        "id": h(derive(pk, L["idLabel"])[:8]),
        "pairingId": h(from_secret(secret, L["idLabel"])[:8]),
        "relayToken": h(derive(pk, L["relayTokenLabel"])),
        "pairingToken": h(from_secret(secret, L["relayTokenLabel"])),
        "relayChannel": h(derive(pk, L["relayChannelLabel"])[:16]),
        "pairingChannel": h(from_secret(secret, L["relayChannelLabel"])[:16]),
        "cacheKey": h(derive(pk, L["cacheLabel"])),
    }

    # Codes whose value keeps leading zeros.
    codes = [{"pairKey": h(pk), "code": code(pk)}]
    wanted = [100000, 1000]
    i = 0
    while wanted:
        cand = seed(f"code search {i}")
        c = code(cand)
        if int(c) < wanted[0]:
            codes.append({"pairKey": h(cand), "code": c})
            wanted.pop(0)
        i += 1
    out["codes"] = codes

    nd, np_ = seed("desk nonce", 16), seed("phone nonce", 16)
    d2p, p2d = session_keys(pk, nd, np_, desk_eph, compressed(phone_eph))
    # The phone, with its own ephemeral key and the computer's, reaches the same keys.
    assert (d2p, p2d) == session_keys(pk, nd, np_, phone_eph, compressed(desk_eph))
    out["session"] = {"pairKey": h(pk), "deskNonce": h(nd), "phoneNonce": h(np_), "d2p": h(d2p), "p2d": h(p2d)}

    ready = json.dumps({"t": "ready", "name": "Ada’s computer", "app": "0.7.25", "proto": 1},
                       ensure_ascii=False, separators=(",", ":"))
    phone_ready = json.dumps({"t": "ready", "name": "Ada’s phone", "mode": "both"},
                             ensure_ascii=False, separators=(",", ":"))
    res = json.dumps({"t": "res", "id": 1, "ok": True, "r": 42}, separators=(",", ":"))
    out["frames"] = [
        {"key": "d2p", "counter": 0, "text": ready, "sealed": h(seal(d2p, 0, ready))},
        {"key": "d2p", "counter": 1, "text": "", "sealed": h(seal(d2p, 1, ""))},
        {"key": "p2d", "counter": 0, "text": phone_ready, "sealed": h(seal(p2d, 0, phone_ready))},
        {"key": "p2d", "counter": 1, "text": res, "sealed": h(seal(p2d, 1, res))},
    ]

    # Authentic, but the plain text is no UTF-8.
    nonce0 = b"\x00" * 12
    out["notUtf8Frame"] = {"key": "p2d", "counter": 0,
                           "sealed": h(AESGCM(p2d).encrypt(nonce0, b'{"t":"\xff"}', L["sessionAad"]))}

    rest_key = derive(pk, L["cacheLabel"])
    rest_nonce = seed("rest nonce", 12)
    plain = "a conversation list, sealed".encode()
    blob = rest_nonce + AESGCM(rest_key).encrypt(rest_nonce, plain, L["restAad"])
    empty_blob = rest_nonce + AESGCM(rest_key).encrypt(rest_nonce, b"", L["restAad"])
    out["atRest"] = {"key": h(rest_key), "plain": h(plain), "blob": h(blob), "emptyBlob": h(empty_blob)}

    offers = []
    for name, mode, relay in [("Ada’s computer", "both", "wss://relay.example.net/velan"),
                              ("Study", "local", ""),
                              ("a \"quoted\" name", "relay", "ws://127.0.0.1:9000/")]:
        kp = compressed(desk_pairing)
        obj = {"k": base64.b64encode(kp).decode(), "s": base64.b64encode(secret).decode(),
               "n": name, "m": mode, "r": relay}
        payload = base64.urlsafe_b64encode(
            json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode()).decode().replace("=", "")
        offers.append({"k": h(kp), "s": h(secret), "n": name, "m": mode, "r": relay,
                       "text": "VELANPAIR1:" + payload, "link": "velanmsg://pair/" + payload})
    out["offers"] = offers

    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
