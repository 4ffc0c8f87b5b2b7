"""AdamW under a one-cycle learning-rate schedule, with the running loss the trainers log."""
import torch


class OneCycleRun:
    def __init__(self, parameters, lr, steps, pct_start=0.05, weight_decay=1e-4):
        self.opt = torch.optim.AdamW(parameters, lr=lr, weight_decay=weight_decay)
        self.sched = torch.optim.lr_scheduler.OneCycleLR(self.opt, max_lr=lr, total_steps=steps, pct_start=pct_start)
        self.running = None

    def step(self, loss):
        """One optimiser step on the loss; returns the running loss."""
        self.opt.zero_grad()
        loss.backward()
        self.opt.step()
        self.sched.step()
        self.running = float(loss) if self.running is None else 0.98 * self.running + 0.02 * float(loss)
        return self.running
