"""Prior matching and the loss of the single-shot detector, in the encoding the decoder inverts."""
import torch
import torch.nn.functional as F

import detnet_torch


def _iou(priors, boxes):
    def corners(b):
        return torch.stack([b[:, 0] - b[:, 2] / 2, b[:, 1] - b[:, 3] / 2, b[:, 0] + b[:, 2] / 2, b[:, 1] + b[:, 3] / 2], 1)
    p, b = corners(priors), corners(boxes)
    lt = torch.max(p[:, None, :2], b[None, :, :2])
    rb = torch.min(p[:, None, 2:], b[None, :, 2:])
    inter = (rb - lt).clamp(min=0).prod(2)
    area = lambda c: (c[:, 2] - c[:, 0]) * (c[:, 3] - c[:, 1])
    return inter / (area(p)[:, None] + area(b)[None, :] - inter)


def encode(priors, boxes):
    v = detnet_torch.VARIANCES
    return torch.stack([(boxes[:, 0] - priors[:, 0]) / priors[:, 2] / v[0],
                        (boxes[:, 1] - priors[:, 1]) / priors[:, 3] / v[1],
                        torch.log(boxes[:, 2] / priors[:, 2]) / v[2],
                        torch.log(boxes[:, 3] / priors[:, 3]) / v[3]], 1)


def match(priors, faces):
    """Per prior: class target (0 background, 1 upright face, -1 ignored) and box target."""
    labels = torch.zeros(len(priors), dtype=torch.long)
    boxes = torch.zeros(len(priors), 4)
    if not faces:
        return labels, boxes
    gt = torch.tensor(faces, dtype=torch.float32)
    iou = _iou(priors, gt)
    best, which = iou.max(1)
    labels[(best >= 0.3) & (best < 0.45)] = -1
    labels[best >= 0.45] = 1
    forced = iou.argmax(0)  # every face keeps its best prior
    labels[forced] = 1
    which[forced] = torch.arange(len(gt))
    boxes = encode(priors, gt[which])
    return labels, boxes


def loss(boxes, logits, labels, targets):
    """Smooth-L1 on the matched priors, cross entropy on them and on three times as many of the
    hardest background priors."""
    positive = labels > 0
    n = positive.sum().clamp(min=1).float()
    box_loss = F.smooth_l1_loss(boxes[positive], targets[positive], reduction="sum") / n
    ce = F.cross_entropy(logits.reshape(-1, logits.shape[-1]), labels.clamp(min=0).reshape(-1),
                         reduction="none").reshape(labels.shape)
    background = ce.detach().clone()
    background[labels != 0] = -1
    hardest = torch.zeros_like(positive)
    for i in range(labels.shape[0]):
        k = max(int(3 * positive[i].sum()), 16)
        hardest[i, background[i].topk(k).indices] = True
    chosen = (positive | hardest) & (labels >= 0)
    return box_loss + ce[chosen].sum() / n, box_loss.item()
